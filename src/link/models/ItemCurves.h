// Item and test characteristic curves of every item model with a chosen scaling constant (the
// 3PL curve for an item that behaves dichotomous, the expected item score for any other), the
// top scores and mean b-type values of items, and the weighted distance between two item curves
// that the drift screen reads.
//
// Index base: zero-based vectors; item i of two parallel vectors is one common item.
// Module state: none.
#ifndef QZ_LINK_ITEMCURVES_H
#define QZ_LINK_ITEMCURVES_H

#include <cstdint>
#include <vector>

#include "link/LinkModel.h"

namespace qz {

// c + (1 - c) / (1 + exp((b - theta) D a)): the engine's own 3PL curve (prob3P) for an item that
// behaves dichotomous (ItemModels.h: its b is DichotomousB).
double ItemProbability(double theta, const Item& item, double D);

// The expected score of any item at theta: ItemProbability for one that behaves dichotomous (the
// classic bits), sum_j j P_j (ItemModels.h) for a polytomous one.
double ExpectedItemScore(double theta, const Item& item, double D);

// The evenly spaced ability points low + k step, k = 0 .. count - 1.
struct EvenGrid {
  double low = 0.0;
  double step = 0.0;
  std::size_t count = 0;
  double operator[](std::size_t k) const { return low + static_cast<double>(k) * step; }
};

// Adds ExpectedItemScore(grid[k], item, D) to sums[k] for every k (sums as long as the grid), the
// item's model looked at once. A dichotomous item's exponentials are taken directly at every
// 16th point and carried between by the factor from one point to the next (one exponential in
// about 16, each within a few units in the last place of the one taken directly); where the factor
// or an exponential is 0 or not finite, every exponential is taken directly.
void AddExpectedScores(const Item& item, const EvenGrid& grid, double D, std::vector<double>& sums);

// Sum over `items` of ExpectedItemScore at theta: the test characteristic curve.
double TestCharacteristic(double theta, const std::vector<Item>& items, double D);

// The top score of an item, k - 1 (categories scored 0 .. k-1): 1 for a dichotomous item.
std::int32_t MaximumScore(const Item& item);

// The top score of a form, sum over its items of MaximumScore: its number of items when every
// item is dichotomous.
std::int32_t MaximumScore(const std::vector<Item>& items);

// The mean of an item's b-type values: DichotomousB (ItemModels.h) for an item that behaves
// dichotomous, (b1 + ... + b(k-1)) / (k - 1) for any other.
double MeanBValue(const Item& item);

// sqrt(sum_k w_k (E_x(t_k) - E_y(t_k))^2 / sum_k w_k) / (k - 1) over `points`, E the expected
// item score (ExpectedItemScore: P of a dichotomous item) and k - 1 the top score of x, so that
// the distance lies in 0 .. 1 for every model; not a number when the weights sum to 0 or there
// are no points. x and y have the same model and categories.
double WeightedCurveRmsd(const Item& x, const Item& y, const PointSet& points, double D);

}  // namespace qz

#endif  // QZ_LINK_ITEMCURVES_H
