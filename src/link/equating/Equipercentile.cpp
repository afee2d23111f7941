/*
 * Converts scores between two distributions by matching percentile ranks. Both distributions are
 * first made cumulative; a score's rank is read from one and looked up in the other. The
 * distributions must be non-empty with a positive total, since the code divides by the sum and
 * writes the last element.
 */
#include "link/equating/Equipercentile.h"

#include <algorithm>
#include <cstddef>

namespace qz {
namespace {

// Half the width of the interval a score is spread over.
constexpr double kHalfScore = 0.5;

// F(0..K) of `f` divided by its total, so that F(K) = 1 exactly.
std::vector<double> Cumulative(const std::vector<double>& f) {
  std::vector<double> F(f.size());
  double sum = 0.0;
  for (std::size_t x = 0; x < f.size(); x++) {
    sum += f[x];
    F[x] = sum;
  }
  for (double& value : F) value /= sum;
  F.back() = 1.0;
  return F;
}

double Below(const std::vector<double>& F, std::size_t x) { return x == 0 ? 0.0 : F[x - 1]; }

double PercentileRankOf(const std::vector<double>& F, std::size_t x) {
  const double below = Below(F, x);
  // With F = {0.25, 0.5, 1}, score 1 has rank 100 * (0.25 + 0.5 * 0.25) = 37.5.
  return 100.0 * (below + kHalfScore * (F[x] - below));
}

double PercentilePointOf(const std::vector<double>& F, double p) {
  const double top = static_cast<double>(F.size() - 1) + kHalfScore;
  const double fraction = p / 100.0;
  // y* = the smallest score with F(y*) > p / 100; none when p = 100.
  const auto upper = std::upper_bound(F.begin(), F.end(), fraction);
  if (upper == F.end()) return top;
  const auto y = static_cast<std::size_t>(upper - F.begin());
  // The strict search gives below <= fraction < F[y], so the divisor is positive and scores of
  // zero probability are skipped.
  const double below = Below(F, y);
  // With F = {0.25, 0.5, 1} and p = 37.5, y is 1 and the point is 0.125 / 0.25 + 1 - 0.5 = 1.
  const double point = (fraction - below) / (F[y] - below) + static_cast<double>(y) - kHalfScore;
  return std::clamp(point, -kHalfScore, top);
}

}  // namespace

double PercentileRank(const std::vector<double>& f, std::int32_t x) {
  return PercentileRankOf(Cumulative(f), static_cast<std::size_t>(x));
}

double PercentilePoint(const std::vector<double>& g, double p) {
  return PercentilePointOf(Cumulative(g), p);
}

std::vector<double> EquipercentileEquate(const std::vector<double>& f,
                                         const std::vector<double>& g) {
  const std::vector<double> F = Cumulative(f);
  const std::vector<double> G = Cumulative(g);
  std::vector<double> equivalents(f.size());
  for (std::size_t x = 0; x < f.size(); x++) {
    equivalents[x] = PercentilePointOf(G, PercentileRankOf(F, x));
  }
  return equivalents;
}

}  // namespace qz
