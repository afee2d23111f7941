// Summed-score distributions of a form whose items have any models (ItemModels.h): the
// Lord-Wingersky recursion at one ability, generalised to items of k categories scored 0 .. k-1,
// and its mixture over a population of weighted ability points. A form of dichotomous items gives
// its number-correct distribution.
//
// Index base: every vector is zero-based; element x of a distribution is the probability of the
// summed score x, 0 <= x <= MaximumScore(items) (ItemCurves.h).
// Module state: none.
#ifndef QZ_LINK_SCOREDISTRIBUTION_H
#define QZ_LINK_SCOREDISTRIBUTION_H

#include <vector>

#include "link/LinkModel.h"

namespace qz {

// The distribution of the summed score on `items` at ability `theta` (MaximumScore + 1 values).
// After item j, whose categories 0 .. k-1 have probabilities P_j0 .. P_j(k-1):
//   f_j(x) = sum_{h = 0 .. k-1} f_{j-1}(x - h) P_jh   (f_{j-1} = 0 outside its scores).
// A dichotomous item (P_j1 = ItemProbability, ItemCurves.h) takes the two-term form
//   f_j(x) = f_{j-1}(x) (1 - P_j) + f_{j-1}(x - 1) P_j.
std::vector<double> ScoreDistribution(const std::vector<Item>& items, double theta, double D);

// sum_k weights[k] * ScoreDistribution(items, points[k], D): the marginal distribution over the
// population; the weights are used as given (the caller normalises them). points and weights have
// the same length.
std::vector<double> MarginalScoreDistribution(const std::vector<Item>& items,
                                              const PointSet& population, double D);

}  // namespace qz

#endif  // QZ_LINK_SCOREDISTRIBUTION_H
