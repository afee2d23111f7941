#include "link/equating/ScoreDistribution.h"

#include <cstddef>

#include "link/models/ItemCurves.h"
#include "link/models/ItemModels.h"

namespace qz {
namespace {

// One dichotomous item on f[0 .. top], which becomes f[0 .. top + 1]; walks down so that
// f[x - 1] is still the old value.
void AddDichotomousItem(const Item& item, double theta, double D, std::size_t top,
                        std::vector<double>& f) {
  const double p = ItemProbability(theta, item, D);
  const double q = 1.0 - p;
  f[top + 1] = f[top] * p;
  for (std::size_t x = top; x > 0; x--) f[x] = f[x] * q + f[x - 1] * p;
  f[0] *= q;
}

// One item of k categories on f[0 .. top], which becomes f[0 .. top + k - 1]; `p` holds k values
// of scratch. Walking down, f[x] is written after f[x - k + 1 .. x], which it reads, and before
// the lower scores, which are still the old values.
void AddPolytomousItem(const Item& item, double theta, double D, std::size_t top,
                       std::vector<double>& p, std::vector<double>& f) {
  const std::size_t k = static_cast<std::size_t>(CategoryCount(item));
  p.resize(k);
  CategoryProbabilities(item, theta, D, p.data(), nullptr);
  for (std::size_t x = top + k - 1;; x--) {
    double sum = 0.0;
    // f_{j-1}(x - h) is zero above `top`
    for (std::size_t h = x > top ? x - top : 0; h < k && h <= x; h++) sum += f[x - h] * p[h];
    f[x] = sum;
    if (x == 0) break;
  }
}

}  // namespace

std::vector<double> ScoreDistribution(const std::vector<Item>& items, double theta, double D) {
  std::vector<double> f(static_cast<std::size_t>(MaximumScore(items)) + 1, 0.0);
  std::vector<double> categories;
  f[0] = 1.0;
  std::size_t top = 0;  // the top score of the items so far
  for (const Item& item : items) {
    if (BehavesDichotomous(item)) {
      AddDichotomousItem(item, theta, D, top, f);
    } else {
      AddPolytomousItem(item, theta, D, top, categories, f);
    }
    top += static_cast<std::size_t>(MaximumScore(item));
  }
  return f;
}

std::vector<double> MarginalScoreDistribution(const std::vector<Item>& items,
                                              const PointSet& population, double D) {
  std::vector<double> marginal(static_cast<std::size_t>(MaximumScore(items)) + 1, 0.0);
  for (std::size_t k = 0; k < population.points.size(); k++) {
    const std::vector<double> f = ScoreDistribution(items, population.points[k], D);
    for (std::size_t x = 0; x < f.size(); x++) marginal[x] += population.weights[k] * f[x];
  }
  return marginal;
}

}  // namespace qz
