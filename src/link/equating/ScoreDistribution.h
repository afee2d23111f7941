// Number-correct score distributions of a set of 3PL items: the Lord-Wingersky recursion at one
// ability, and its mixture over a population of weighted ability points.
//
// Index base: every vector is zero-based; element x of a distribution is the probability of the
// number-correct score x, 0 <= x <= number of items.
// Module state: none.
#ifndef QZ_LINK_SCOREDISTRIBUTION_H
#define QZ_LINK_SCOREDISTRIBUTION_H

#include <vector>

#include "link/LinkModel.h"

namespace qz {

// The distribution of the number-correct score on `items` at ability `theta` (n + 1 values).
// P_j is ItemProbability (ItemCurves.h). Lord-Wingersky: after item j, f_j(x) = f_{j-1}(x) (1 -
// P_j) + f_{j-1}(x - 1) P_j.
std::vector<double> ScoreDistribution(const std::vector<Item>& items, double theta, double D);

// sum_k weights[k] * ScoreDistribution(items, points[k], D): the marginal distribution over the
// population; the weights are used as given (the caller normalises them). points and weights have
// the same length.
std::vector<double> MarginalScoreDistribution(const std::vector<Item>& items,
                                              const PointSet& population, double D);

}  // namespace qz

#endif  // QZ_LINK_SCOREDISTRIBUTION_H
