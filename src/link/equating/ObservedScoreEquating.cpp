/*
 * Builds one weighted population from two groups and equates the forms' score distributions in it.
 * The new group is moved to the old scale first, so its points can stand beside the old group's.
 * The caller passes that population to the equating step, with the new items already on the old
 * scale.
 */
#include "link/equating/ObservedScoreEquating.h"

#include <cstddef>

#include "link/equating/Equipercentile.h"
#include "link/equating/ScoreDistribution.h"

namespace qz {
namespace {

double TotalWeight(const PointSet& group) {
  double total = 0.0;
  for (double weight : group.weights) total += weight;
  return total;
}

// Appends the group's points, each mapped to slope * theta + intercept, with its weights scaled
// to sum `share`.
void AppendGroup(const PointSet& group, double slope, double intercept, double share,
                 std::vector<double>& points, std::vector<double>& weights) {
  // Returning before the division lets a group with no share be empty or have weights that sum to
  // 0.
  if (share == 0.0) return;
  const double total = TotalWeight(group);
  for (std::size_t k = 0; k < group.points.size(); k++) {
    points.push_back(slope * group.points[k] + intercept);
    // Weights 1 and 3 with share 0.5 become 0.125 and 0.375.
    weights.push_back(share * group.weights[k] / total);
  }
}

}  // namespace

PointSet SyntheticPopulation(const PointSet& newGroup, const PointSet& oldGroup, double slope,
                             double intercept, double newWeight) {
  std::vector<double> points, weights;
  AppendGroup(newGroup, slope, intercept, newWeight, points, weights);
  // Slope 1 and intercept 0 leave the old group's points unchanged.
  AppendGroup(oldGroup, 1.0, 0.0, 1.0 - newWeight, points, weights);
  return {std::move(points), std::move(weights)};
}

ObservedScoreConversion ObservedScoreEquate(const std::vector<Item>& newItems,
                                            const std::vector<Item>& oldItems,
                                            const PointSet& population, double D) {
  ObservedScoreConversion conversion;
  conversion.newDistribution = MarginalScoreDistribution(newItems, population, D);
  conversion.oldDistribution = MarginalScoreDistribution(oldItems, population, D);
  // The new form's distribution goes first, so the equivalents are indexed by its scores.
  conversion.equivalents =
      EquipercentileEquate(conversion.newDistribution, conversion.oldDistribution);
  return conversion;
}

}  // namespace qz
