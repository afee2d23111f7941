// Item and test characteristic curves and curve distances.
#include "link/models/ItemCurves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Numeric/IRT_scaling/scaleAux.h"
#include "link/models/ItemModels.h"

namespace qz {

double ItemProbability(double theta, const Item& item, double D) {
  return prob3P(theta, item.a, DichotomousB(item), DichotomousC(item), D);
}

double ExpectedItemScore(double theta, const Item& item, double D) {
  if (BehavesDichotomous(item)) return ItemProbability(theta, item, D);
  return ExpectedScore(item, theta, D).score;
}

void AddExpectedScores(const Item& item, const std::vector<double>& theta, double D,
                       std::vector<double>& sums) {
  if (!BehavesDichotomous(item)) {
    for (std::size_t k = 0; k < theta.size(); ++k)
      sums[k] += ExpectedScore(item, theta[k], D).score;
    return;
  }
  const double b = DichotomousB(item);
  const double c = DichotomousC(item);
  // prob3P a chunk of points at a time: the exponents and the curves are loops without a call,
  // which run several points at a time, the exponentials a loop of calls between them.
  constexpr std::size_t kChunk = 128;
  double e[kChunk];
  for (std::size_t first = 0; first < theta.size(); first += kChunk) {
    const std::size_t count = std::min(kChunk, theta.size() - first);
    for (std::size_t j = 0; j < count; ++j) e[j] = curveExponent(theta[first + j], item.a, b, D);
    for (std::size_t j = 0; j < count; ++j) e[j] = std::exp(e[j]);
    for (std::size_t j = 0; j < count; ++j) sums[first + j] += curveFromExponential(c, e[j]);
  }
}

double TestCharacteristic(double theta, const std::vector<Item>& items, double D) {
  double sum = 0.0;
  for (const Item& item : items) sum += ExpectedItemScore(theta, item, D);
  return sum;
}

std::int32_t MaximumScore(const Item& item) { return CategoryCount(item) - 1; }

std::int32_t MaximumScore(const std::vector<Item>& items) {
  std::int32_t top = 0;
  for (const Item& item : items) top += MaximumScore(item);
  return top;
}

double MeanBValue(const Item& item) {
  if (BehavesDichotomous(item)) return DichotomousB(item);
  double sum = 0.0;
  for (const double b : item.steps) sum += b;
  return sum / static_cast<double>(item.steps.size());
}

double WeightedCurveRmsd(const Item& x, const Item& y, const PointSet& points, double D) {
  double weighted = 0.0;
  double weightSum = 0.0;
  for (std::size_t k = 0; k < points.points.size() && k < points.weights.size(); ++k) {
    const double gap =
        ExpectedItemScore(points.points[k], x, D) - ExpectedItemScore(points.points[k], y, D);
    weighted += points.weights[k] * gap * gap;
    weightSum += points.weights[k];
  }
  if (!(weightSum > 0.0)) return std::nan("");
  // dividing by a top score of 1 leaves a dichotomous item's distance as it was
  return std::sqrt(weighted / weightSum) / static_cast<double>(MaximumScore(x));
}

}  // namespace qz
