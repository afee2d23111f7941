// Link inputs built in memory for the tests of the modern layer's diagnostics.
#ifndef QZ_TESTS_LINK_LINKFIXTURES_H
#define QZ_TESTS_LINK_LINKFIXTURES_H

#include <cstddef>
#include <string>
#include <vector>

#include "link/LinkModel.h"

namespace qztest {

// The generating transformation of the exact fixtures: theta_old = kA0 theta_new + kB0.
constexpr double kA0 = 1.15;
constexpr double kB0 = -0.35;

// Eight new-form common items with varied a and c and b about evenly spread (a drift screen of
// items off by a linear trend in b then flags none of them).
inline std::vector<qz::Item> EightNewItems() {
  return {{"I01", 0.82, -1.45, 0.18}, {"I02", 1.24, -0.95, 0.21}, {"I03", 0.67, -0.46, 0.12},
          {"I04", 1.48, 0.05, 0.25},  {"I05", 0.95, 0.54, 0.16},  {"I06", 1.12, 1.05, 0.20},
          {"I07", 0.74, 1.55, 0.14},  {"I08", 1.33, 2.04, 0.23}};
}

// `items` carried exactly to theta_old = slope theta_new + intercept.
inline std::vector<qz::Item> ExactlyCarried(const std::vector<qz::Item>& items, double slope,
                                            double intercept) {
  std::vector<qz::Item> carried = items;
  for (qz::Item& item : carried) {
    item.a = item.a / slope;
    item.b = slope * item.b + intercept;
  }
  return carried;
}

// A link input whose two forms share `newCommon` and `linkItems`; no ability sections, so the
// characteristic-curve methods run on the default quadrature.
inline qz::LinkInput InputOf(const std::vector<qz::Item>& newCommon,
                             const std::vector<qz::Item>& linkItems,
                             const std::string& name = "fixture.txt") {
  qz::LinkInput input;
  input.inputName = name;
  input.newItems = newCommon;
  input.newCommon = newCommon;
  input.linkItems = linkItems;
  return input;
}

// The eight items exactly related by kA0, kB0.
inline qz::LinkInput ExactInput() {
  return InputOf(EightNewItems(), ExactlyCarried(EightNewItems(), kA0, kB0));
}

// The eight items with old-form estimates no transformation matches exactly.
inline qz::LinkInput NoisyInput() {
  std::vector<qz::Item> old = ExactlyCarried(EightNewItems(), kA0, kB0);
  const double aNoise[] = {0.04, -0.06, 0.03, 0.05, -0.02, -0.05, 0.06, -0.03};
  const double bNoise[] = {-0.11, 0.07, 0.13, -0.05, 0.09, -0.12, 0.04, 0.08};
  const double cNoise[] = {0.01, -0.02, 0.02, 0.0, -0.01, 0.02, -0.02, 0.01};
  for (std::size_t i = 0; i < old.size(); ++i) {
    old[i].a += aNoise[i];
    old[i].b += bNoise[i];
    old[i].c += cNoise[i];
  }
  return InputOf(EightNewItems(), old);
}

// Four items of which, without E3, the new form's b values are all equal: Mean/Sigma's replicate
// without E3 divides by a zero spread and fails, while the whole input links by every method.
inline qz::LinkInput InputWithAFailingMeanSigmaReplicate() {
  const std::vector<qz::Item> items = {
      {"E1", 0.9, 0.5, 0.2}, {"E2", 1.3, 0.5, 0.15}, {"E3", 1.1, 1.4, 0.1}, {"E4", 0.8, 0.5, 0.2}};
  std::vector<qz::Item> old = ExactlyCarried(items, 1.1, 0.2);
  old[0].b += 0.05;
  old[1].b -= 0.04;
  return InputOf(items, old);
}

}  // namespace qztest

#endif  // QZ_TESTS_LINK_LINKFIXTURES_H
