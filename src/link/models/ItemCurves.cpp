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

namespace {

// Points from one exponential taken directly to the next: the carried ones between gather at most
// this many roundings.
constexpr std::size_t kAnchorSpacing = 16;

// True for an exponential or a factor that a product can carry: finite and above 0.
bool Carriable(double x) { return std::isfinite(x) && x > 0.0; }

// The 3PL curve c + (1 - c) / (1 + e_k) added to sums[k], with e_k = exp((b - grid[k]) D a): at
// each anchor point directly, j points after it as the anchor's times factor^j, factor =
// exp(-step D a). The powers are made once an item, so the points of a stretch are independent
// products and quotients, which run several at a time.
void AddThreePLScores(double a, double b, double c, const EvenGrid& grid, double D, double* sums) {
  const double factor = std::exp(-grid.step * (D * a));
  double powers[kAnchorSpacing];
  powers[0] = 1.0;
  for (std::size_t j = 1; j < kAnchorSpacing; ++j) powers[j] = powers[j - 1] * factor;
  double e[kAnchorSpacing];
  for (std::size_t first = 0; first < grid.count; first += kAnchorSpacing) {
    const std::size_t count = std::min(kAnchorSpacing, grid.count - first);
    const double anchor = curveExponential(grid[first], a, b, D);
    if (Carriable(factor) && Carriable(anchor)) {
      for (std::size_t j = 0; j < count; ++j) e[j] = anchor * powers[j];
    } else {
      for (std::size_t j = 0; j < count; ++j) e[j] = curveExponential(grid[first + j], a, b, D);
    }
    for (std::size_t j = 0; j < count; ++j) sums[first + j] += curveFromExponential(c, e[j]);
  }
}

}  // namespace

void AddExpectedScores(const Item& item, const EvenGrid& grid, double D,
                       std::vector<double>& sums) {
  if (!BehavesDichotomous(item)) {
    for (std::size_t k = 0; k < grid.count; ++k) sums[k] += ExpectedScore(item, grid[k], D).score;
    return;
  }
  AddThreePLScores(item.a, DichotomousB(item), DichotomousC(item), grid, D, sums.data());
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
