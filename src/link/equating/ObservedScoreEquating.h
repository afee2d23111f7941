// IRT observed-score equating: the summed-score distributions of both forms in a synthetic
// population (the new group carried to the old scale, weighted W, and the old group, weighted
// 1 - W), equated equipercentile-wise (Equipercentile.h).
//
// Index base: zero-based; element x of a distribution or of the equivalents is the score x.
// Module state: none.
#ifndef QZ_LINK_OBSERVEDSCOREEQUATING_H
#define QZ_LINK_OBSERVEDSCOREEQUATING_H

#include <vector>

#include "link/LinkModel.h"

namespace qz {

// The synthetic population on the old scale: the new group's points carried to
// slope * theta + intercept with weights newWeight * w / sum w, then the old group's points with
// weights (1 - newWeight) * v / sum v. A group whose share is 0 contributes no point. Each group's
// weights must sum to a positive value where its share is positive (CheckPopulation).
PointSet SyntheticPopulation(const PointSet& newGroup, const PointSet& oldGroup, double slope,
                             double intercept, double newWeight);

struct ObservedScoreConversion {
  std::vector<double> newDistribution;  // new form's scores 0..n_new in the population
  std::vector<double> oldDistribution;  // old form's scores 0..n_old in the population
  std::vector<double> equivalents;      // e(x) on the old form, x = 0..n_new
};

// newItems carried to the old scale, oldItems on it; population on the old scale.
ObservedScoreConversion ObservedScoreEquate(const std::vector<Item>& newItems,
                                            const std::vector<Item>& oldItems,
                                            const PointSet& population, double D);

}  // namespace qz

#endif  // QZ_LINK_OBSERVEDSCOREEQUATING_H
