// Order statistics for the drift screen: sample quantiles as R's default (type 7), the median, the
// interquartile range and robust z scores built from them.
//
// Index base: zero-based vectors.
// Module state: none.
#ifndef QZ_LINK_ROBUSTSTATISTICS_H
#define QZ_LINK_ROBUSTSTATISTICS_H

#include <vector>

namespace qz {

// The robust z divides by 0.74 IQR, which is about one standard deviation for normal data.
constexpr double kIqrToSd = 0.74;
// Smallest spread a robust z divides by: when the values agree to rounding (IQR about 1e-15), the
// z scores stay near 0 instead of blowing rounding up into flags.
constexpr double kMinimumRobustSpread = 1e-6;

// The p-quantile (0 <= p <= 1) of `values` as R's quantile(type = 7): with the values sorted
// x[0] <= ... <= x[n-1] and h = (n - 1) p, x[floor h] + (h - floor h)(x[floor h + 1] - x[floor h]).
// Not a number when `values` is empty. The values must not be NaN.
double QuantileType7(std::vector<double> values, double p);

double Median(const std::vector<double>& values);

// Q(0.75) - Q(0.25), both type 7.
double InterquartileRange(const std::vector<double>& values);

// (x - median) / max(0.74 IQR, kMinimumRobustSpread) for each value, in order, with the median
// and the IQR of the finite values; not a number for a value that is not finite (and for all when
// none is).
std::vector<double> RobustZ(const std::vector<double>& values);

}  // namespace qz

#endif  // QZ_LINK_ROBUSTSTATISTICS_H
