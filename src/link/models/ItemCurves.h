// Item and test characteristic curves of the 3PL model with a chosen scaling constant, and the
// weighted distance between two item curves that the drift screen reads.
//
// Index base: zero-based vectors; item i of two parallel vectors is one common item.
// Module state: none.
#ifndef QZ_LINK_ITEMCURVES_H
#define QZ_LINK_ITEMCURVES_H

#include <vector>

#include "link/LinkModel.h"

namespace qz {

// c + (1 - c) / (1 + exp((b - theta) D a)): the engine's own 3PL curve (prob3P) for an item that
// behaves dichotomous (ItemModels.h: its b is DichotomousB).
double ItemProbability(double theta, const Item& item, double D);

// The expected score of any item at theta: ItemProbability for one that behaves dichotomous (the
// classic bits), sum_j j P_j (ItemModels.h) for a polytomous one.
double ExpectedItemScore(double theta, const Item& item, double D);

// Sum over `items` of ExpectedItemScore at theta: the test characteristic curve.
double TestCharacteristic(double theta, const std::vector<Item>& items, double D);

// sqrt(sum_k w_k (P_x(t_k) - P_y(t_k))^2 / sum_k w_k) over `points`; not a number when the
// weights sum to 0 or there are no points.
double WeightedCurveRmsd(const Item& x, const Item& y, const PointSet& points, double D);

}  // namespace qz

#endif  // QZ_LINK_ITEMCURVES_H
