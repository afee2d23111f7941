// Type-7 quantiles, median, interquartile range and robust z scores.
#include "link/diagnostics/RobustStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace qz {

double QuantileType7(std::vector<double> values, double p) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const double h = static_cast<double>(values.size() - 1) * p;
  const double lowerIndex = std::floor(h);
  const std::size_t lower = static_cast<std::size_t>(lowerIndex);
  if (lower + 1 >= values.size()) return values.back();
  return values[lower] + (h - lowerIndex) * (values[lower + 1] - values[lower]);
}

double Median(const std::vector<double>& values) { return QuantileType7(values, 0.5); }

double InterquartileRange(const std::vector<double>& values) {
  return QuantileType7(values, 0.75) - QuantileType7(values, 0.25);
}

std::vector<double> RobustZ(const std::vector<double>& values) {
  if (values.empty()) return {};
  // A value that is not finite has no place in an order (and NaN would break the sort's): the
  // centre and the spread are those of the finite values.
  std::vector<double> finite;
  std::copy_if(values.begin(), values.end(), std::back_inserter(finite),
               [](double x) { return std::isfinite(x); });
  const double centre = Median(finite);
  const double spread = std::max(kIqrToSd * InterquartileRange(finite), kMinimumRobustSpread);
  std::vector<double> z;
  z.reserve(values.size());
  for (double x : values) z.push_back(std::isfinite(x) ? (x - centre) / spread : std::nan(""));
  return z;
}

}  // namespace qz
