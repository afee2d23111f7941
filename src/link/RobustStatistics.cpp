// Type-7 quantiles, median, interquartile range and robust z scores.
#include "link/RobustStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qz {

// Takes a copy because it sorts, leaving the caller's order alone. Expects p in 0..1. For {1, 2,
// 3, 4} and p = 0.25, h = 0.75, so the result is 1 + 0.75 * (2 - 1) = 1.75.
double QuantileType7(std::vector<double> values, double p) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const double h = static_cast<double>(values.size() - 1) * p;
  const double lowerIndex = std::floor(h);
  const std::size_t lower = static_cast<std::size_t>(lowerIndex);
  // A single value or p = 1 has no upper neighbour to interpolate towards.
  if (lower + 1 >= values.size()) return values.back();
  return values[lower] + (h - lowerIndex) * (values[lower + 1] - values[lower]);
}

double Median(const std::vector<double>& values) { return QuantileType7(values, 0.5); }

double InterquartileRange(const std::vector<double>& values) {
  return QuantileType7(values, 0.75) - QuantileType7(values, 0.25);
}

std::vector<double> RobustZ(const std::vector<double>& values) {
  if (values.empty()) return {};
  const double centre = Median(values);
  // The floor keeps the divisor from reaching zero when the middle half of the values coincide.
  const double spread = std::max(kIqrToSd * InterquartileRange(values), kMinimumRobustSpread);
  std::vector<double> z;
  z.reserve(values.size());
  for (double x : values) z.push_back((x - centre) / spread);
  return z;
}

}  // namespace qz
