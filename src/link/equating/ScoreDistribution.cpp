#include "link/equating/ScoreDistribution.h"

#include <cstddef>

#include "link/models/ItemCurves.h"

namespace qz {

std::vector<double> ScoreDistribution(const std::vector<Item>& items, double theta, double D) {
  std::vector<double> f(items.size() + 1, 0.0);
  f[0] = 1.0;
  for (std::size_t j = 0; j < items.size(); j++) {
    const double p = ItemProbability(theta, items[j], D);
    const double q = 1.0 - p;
    // Scores 0..j before item j; walk down so that f[x - 1] is still the old value.
    f[j + 1] = f[j] * p;
    for (std::size_t x = j; x > 0; x--) f[x] = f[x] * q + f[x - 1] * p;
    f[0] *= q;
  }
  return f;
}

std::vector<double> MarginalScoreDistribution(const std::vector<Item>& items,
                                              const PointSet& population, double D) {
  std::vector<double> marginal(items.size() + 1, 0.0);
  for (std::size_t k = 0; k < population.points.size(); k++) {
    const std::vector<double> f = ScoreDistribution(items, population.points[k], D);
    for (std::size_t x = 0; x < f.size(); x++) marginal[x] += population.weights[k] * f[x];
  }
  return marginal;
}

}  // namespace qz
