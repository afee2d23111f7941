// Equipercentile equating of two discrete summed-score distributions with the continuised
// uniform kernel: each integer score x is spread evenly over [x - 0.5, x + 0.5].
//   F(x)      cumulative probability of scores <= x (F(-1) = 0)
//   P(x)      percentile rank of the integer score x: 100 [F(x - 1) + 0.5 f(x)]
//   Q^-1(p)   the score on the other form with percentile rank p: with y* the smallest score whose
//             100 F(y*) exceeds p, y = (p / 100 - F(y* - 1)) / g(y*) + y* - 0.5; K + 0.5 for
//             p = 100 (K the top score)
//   e(x)      = Q^-1(P(x))
// A distribution is taken relative to its total, which must be positive.
//
// Index base: zero-based; element x of a distribution is the probability of the score x.
// Module state: none.
#ifndef QZ_LINK_EQUIPERCENTILE_H
#define QZ_LINK_EQUIPERCENTILE_H

#include <cstdint>
#include <vector>

namespace qz {

// P(x) of `f` for the integer score x, 0 <= x < f.size().
double PercentileRank(const std::vector<double>& f, std::int32_t x);

// Q^-1(p) of `g` for 0 <= p <= 100: a score in [-0.5, K + 0.5].
double PercentilePoint(const std::vector<double>& g, double p);

// e(x) for every score x of `f`: the equipercentile equivalents on the form of `g`.
std::vector<double> EquipercentileEquate(const std::vector<double>& f,
                                         const std::vector<double>& g);

}  // namespace qz

#endif  // QZ_LINK_EQUIPERCENTILE_H
