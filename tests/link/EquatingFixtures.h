// Fixtures of the equating tests: realistic 3PL forms and the plain computations the equating
// code is checked against (enumeration of every response pattern, bisection).
#ifndef QZ_TESTS_LINK_EQUATINGFIXTURES_H
#define QZ_TESTS_LINK_EQUATINGFIXTURES_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/LinkModel.h"

namespace qztest {

// n items with discriminations 0.55..1.8, difficulties spread over about [-2.1, 1.9] and
// guessing 0.08..0.27, varied by `seed` so that two forms differ.
inline std::vector<qz::Item> RealisticForm(int n, int seed = 0) {
  std::vector<qz::Item> items;
  for (int j = 0; j < n; j++) {
    const int k = (j * 7 + seed * 3) % 13;
    qz::Item item;
    item.name = "I" + std::to_string(seed) + "_" + std::to_string(j);
    item.a = 0.55 + 0.096 * k;
    item.b = -2.1 + 4.0 * (j + 0.5 * (seed % 2)) / (n > 1 ? n : 1) + 0.031 * k;
    item.c = 0.08 + 0.0145 * ((j * 5 + seed) % 14);
    items.push_back(item);
  }
  return items;
}

// The plain 3PL response probability, written out on its own.
inline double Plain3PL(const qz::Item& item, double theta, double D) {
  return item.c + (1.0 - item.c) / (1.0 + std::exp(-D * item.a * (theta - item.b)));
}

// The number-correct distribution at theta by enumerating all 2^n response patterns.
inline std::vector<double> EnumeratedDistribution(const std::vector<qz::Item>& items, double theta,
                                                  double D) {
  const std::size_t n = items.size();
  std::vector<double> f(n + 1, 0.0);
  for (std::uint32_t pattern = 0; pattern < (1u << n); pattern++) {
    double probability = 1.0;
    int score = 0;
    for (std::size_t j = 0; j < n; j++) {
      const double p = Plain3PL(items[j], theta, D);
      if ((pattern >> j) & 1u) {
        probability *= p;
        score++;
      } else {
        probability *= 1.0 - p;
      }
    }
    f[static_cast<std::size_t>(score)] += probability;
  }
  return f;
}

inline double PlainTrueScore(const std::vector<qz::Item>& items, double theta, double D) {
  double tau = 0.0;
  for (const qz::Item& item : items) tau += Plain3PL(item, theta, D);
  return tau;
}

// theta with tau(theta) = score by 200 halvings of [-60, 60].
inline double BisectTrueScore(const std::vector<qz::Item>& items, double score, double D) {
  double lo = -60.0;
  double hi = 60.0;
  for (int k = 0; k < 200; k++) {
    const double mid = 0.5 * (lo + hi);
    if (PlainTrueScore(items, mid, D) < score) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

// The items of a form expressed on the scale theta_new = (theta_old - intercept) / slope, so that
// carrying them with (slope, intercept) gives the original items back.
inline std::vector<qz::Item> OnNewScale(const std::vector<qz::Item>& items, double slope,
                                        double intercept) {
  std::vector<qz::Item> moved = items;
  for (qz::Item& item : moved) {
    item.a *= slope;
    item.b = (item.b - intercept) / slope;
  }
  return moved;
}

}  // namespace qztest

#endif  // QZ_TESTS_LINK_EQUATINGFIXTURES_H
