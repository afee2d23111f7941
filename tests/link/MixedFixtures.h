// Mixed-format forms built in memory and the linking criteria written as plain nested loops over
// points, items and categories, for the tests of the mixed-format criteria and fits. The plain
// versions carry the items themselves (a / A, A b + B on every b-type value) instead of moving the
// points, and evaluate each model from its textbook formula in long double: GRM as the difference
// of its cumulative curves, GPCM as the ratio of its exponentials without any shift.
#ifndef QZ_TESTS_LINK_MIXEDFIXTURES_H
#define QZ_TESTS_LINK_MIXEDFIXTURES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "link/LinkModel.h"
#include "link/fit/MixedCriteria.h"

namespace qztest {

// The category probabilities P_0 .. P_(k-1) of `item` at theta, from the models' formulas.
inline std::vector<long double> PlainCategories(const qz::Item& item, long double theta,
                                                long double D) {
  const long double Da = D * item.a;
  switch (item.model) {
    case qz::ItemModel::threePL:
    case qz::ItemModel::twoPL:
    case qz::ItemModel::onePL: {
      const long double p = item.c + (1.0L - item.c) / (1.0L + std::exp(-Da * (theta - item.b)));
      return {1.0L - p, p};
    }
    case qz::ItemModel::grm: {
      // P*_0 = 1, P*_j = 1 / (1 + exp(-D a (theta - b_j))), P*_k = 0; P_j = P*_j - P*_(j+1)
      std::vector<long double> star = {1.0L};
      for (const double b : item.steps) star.push_back(1.0L / (1.0L + std::exp(-Da * (theta - b))));
      star.push_back(0.0L);
      std::vector<long double> p;
      for (std::size_t j = 0; j + 1 < star.size(); ++j) p.push_back(star[j] - star[j + 1]);
      return p;
    }
    case qz::ItemModel::gpcm:
    case qz::ItemModel::pcm: {
      std::vector<long double> numerators = {1.0L};
      long double z = 0.0L;
      for (const double b : item.steps) {
        z += Da * (theta - b);
        numerators.push_back(std::exp(z));
      }
      long double total = 0.0L;
      for (const long double e : numerators) total += e;
      for (long double& e : numerators) e /= total;
      return numerators;
    }
  }
  return {};
}

// Dichotomous models, and polytomous items of two categories, give one Haebara column, P_1.
inline bool PlainOneColumn(const qz::Item& item) {
  return item.model == qz::ItemModel::threePL || item.model == qz::ItemModel::twoPL ||
         item.model == qz::ItemModel::onePL || item.steps.size() == 1;
}

// `item` carried by theta -> A theta + B.
inline qz::Item PlainCarried(const qz::Item& item, double A, double B) {
  qz::Item carried = item;
  carried.a = item.a / A;
  carried.b = A * item.b + B;
  for (double& step : carried.steps) step = A * step + B;
  return carried;
}

// The half of a criterion on one scale: `fixed` read at the points as they are, `moving` carried
// to the scale by (A, B) first.
inline long double PlainHalf(bool haebara, const std::vector<qz::Item>& fixed,
                             const std::vector<qz::Item>& moving, const qz::PointSet& scale,
                             double A, double B, double D, bool perScale) {
  long double total = 0.0L, weights = 0.0L;
  std::size_t columns = 0;
  for (std::size_t m = 0; m < scale.points.size(); ++m) {
    const long double theta = scale.points[m];
    long double squares = 0.0L, scoreFixed = 0.0L, scoreMoving = 0.0L;
    columns = 0;
    for (std::size_t i = 0; i < fixed.size(); ++i) {
      const std::vector<long double> p = PlainCategories(fixed[i], theta, D);
      const std::vector<long double> q = PlainCategories(PlainCarried(moving[i], A, B), theta, D);
      for (std::size_t j = PlainOneColumn(fixed[i]) ? 1 : 0; j < p.size(); ++j) {
        squares += (p[j] - q[j]) * (p[j] - q[j]);
        ++columns;
      }
      for (std::size_t j = 0; j < p.size(); ++j) {
        scoreFixed += j * p[j];
        scoreMoving += j * q[j];
      }
    }
    const long double gap = scoreFixed - scoreMoving;
    total += scale.weights[m] * (haebara ? squares : gap * gap);
    weights += scale.weights[m];
  }
  if (!perScale) return total;
  return total / ((haebara ? columns : 1) * weights);
}

// A mixed-format linking problem: the items of both forms and the points of both scales.
struct MixedForms {
  std::vector<qz::Item> newCommon, oldCommon;
  qz::PointSet oldScale, newScale;
};

// The criterion of `haebara` or Stocking-Lord in `direction`, written as loops: the new items
// carried to the old scale by (A, B) on the old points, the old items carried back by
// (1 / A, -B / A) on the new points.
inline double PlainMixedCriterion(bool haebara, const MixedForms& forms, qz::Direction direction,
                                  bool perScale, double A, double B, double D) {
  long double total = 0.0L;
  if (direction != qz::Direction::newScale) {
    total +=
        PlainHalf(haebara, forms.oldCommon, forms.newCommon, forms.oldScale, A, B, D, perScale);
  }
  if (direction != qz::Direction::oldScale) {
    total += PlainHalf(haebara, forms.newCommon, forms.oldCommon, forms.newScale, 1.0 / A, -B / A,
                       D, perScale);
  }
  return static_cast<double>(total);
}

// Seven new-form items of every model (two-category GRM among them), b-type values spread.
inline std::vector<qz::Item> SevenMixedItems() {
  return {{"D3", 1.25, -0.62, 0.19, qz::ItemModel::threePL},
          {"D2", 0.84, 0.41, 0.0, qz::ItemModel::twoPL},
          {"D1", 1.0, 1.13, 0.0, qz::ItemModel::onePL},
          {"G4", 1.37, 0.0, 0.0, qz::ItemModel::grm, {-1.21, -0.18, 0.93}},
          {"G2", 0.92, 0.0, 0.0, qz::ItemModel::grm, {0.35}},
          {"P5", 0.71, 0.0, 0.0, qz::ItemModel::gpcm, {-0.85, 0.62, -0.11, 1.44}},
          {"R3", 1.0, 0.0, 0.0, qz::ItemModel::pcm, {-0.47, 0.58}}};
}

// The seven items and five more (2PL, 3PL, GRM, GPCM, PCM), their mean b-type values spread
// evenly over [-0.62, 1.13]: a fit that one drifted item pulls moves every other item's d by a
// linear function of them, and spread evenly none of those reaches a robust |z| of 1.645.
inline std::vector<qz::Item> TwelveMixedItems() {
  std::vector<qz::Item> items = SevenMixedItems();
  items.push_back({"D4", 1.08, 0.7, 0.14, qz::ItemModel::threePL});
  items.push_back({"D5", 0.79, -0.3, 0.0, qz::ItemModel::twoPL});
  items.push_back({"G3", 0.88, 0.0, 0.0, qz::ItemModel::grm, {-1.2, 0.3}});
  items.push_back({"P3", 1.21, 0.0, 0.0, qz::ItemModel::gpcm, {-0.9, 0.7}});
  items.push_back({"R4", 1.0, 0.0, 0.0, qz::ItemModel::pcm, {0.5, 1.3}});
  return items;
}

// `items` with every a and b-type value moved by small fixed amounts (no transformation maps one
// form onto the other).
inline std::vector<qz::Item> Perturbed(std::vector<qz::Item> items, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.06);
  for (qz::Item& item : items) {
    if (item.model != qz::ItemModel::onePL && item.model != qz::ItemModel::pcm) {
      item.a *= 1.0 + noise(rng);
    }
    item.b += item.steps.empty() ? noise(rng) : 0.0;
    for (double& step : item.steps) step += noise(rng);
  }
  return items;
}

// n points about `mean` with weights in [0.2, 1.2).
inline qz::PointSet SomePoints(std::size_t n, double mean, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(mean, 1.1);
  std::uniform_real_distribution<double> weight(0.2, 1.2);
  std::vector<double> points, weights;
  for (std::size_t k = 0; k < n; ++k) {
    points.push_back(normal(rng));
    weights.push_back(weight(rng));
  }
  return {std::move(points), std::move(weights)};
}

// The seven items on the new form, their noisy old-form estimates about theta_old = 1.12 theta_new
// - 0.31, and different point counts on the two scales.
inline MixedForms NoisyMixedForms() {
  MixedForms forms;
  forms.newCommon = SevenMixedItems();
  std::vector<qz::Item> old;
  for (const qz::Item& item : forms.newCommon) old.push_back(PlainCarried(item, 1.12, -0.31));
  forms.oldCommon = Perturbed(old, 7);
  forms.oldScale = SomePoints(9, -0.3, 11);
  forms.newScale = SomePoints(13, 0.1, 12);
  return forms;
}

// 20 3PL, 10 GRM and 10 GPCM items (3 to 5 categories) on the new form, their noisy old-form
// estimates about theta_old = 1.08 theta_new + 0.17, and nOld and nNew points.
inline MixedForms FortyMixedForms(std::size_t nOld, std::size_t nNew) {
  std::mt19937 rng(20261225);
  std::normal_distribution<double> normal(0.0, 1.0);
  MixedForms forms;
  for (int i = 0; i < 40; ++i) {
    const double a = std::exp(0.3 * normal(rng));
    if (i < 20) {
      forms.newCommon.push_back({"D", a, normal(rng), 0.1 + 0.01 * i, qz::ItemModel::threePL});
      continue;
    }
    std::vector<double> steps;
    const int k = 3 + i % 3;
    for (int j = 1; j < k; ++j) steps.push_back(normal(rng) + (j - k / 2.0) * 0.8);
    if (i < 30) std::sort(steps.begin(), steps.end());
    const qz::ItemModel model = i < 30 ? qz::ItemModel::grm : qz::ItemModel::gpcm;
    forms.newCommon.push_back({"P", a, 0.0, 0.0, model, steps});
  }
  std::vector<qz::Item> old;
  for (const qz::Item& item : forms.newCommon) old.push_back(PlainCarried(item, 1.08, 0.17));
  forms.oldCommon = Perturbed(old, 5);
  forms.oldScale = SomePoints(nOld, 0.2, 21);
  forms.newScale = SomePoints(nNew, 0.0, 22);
  return forms;
}

// The problem of `forms` (which must outlive it).
inline qz::MixedProblem ProblemOf(const MixedForms& forms, qz::Direction direction, bool perScale,
                                  double D = 1.7) {
  qz::MixedProblem problem;
  problem.newCommon = &forms.newCommon;
  problem.oldCommon = &forms.oldCommon;
  problem.oldScale = forms.oldScale;
  problem.newScale = forms.newScale;
  problem.D = D;
  problem.direction = direction;
  problem.perScaleWeights = perScale;
  return problem;
}

constexpr qz::Direction kDirections[] = {qz::Direction::oldScale, qz::Direction::newScale,
                                         qz::Direction::symmetric};

// The summed-score distribution at theta by visiting every response pattern: the product of one
// category probability per item, added to the pattern's score.
inline std::vector<long double> EnumeratedMixedDistribution(const std::vector<qz::Item>& items,
                                                            double theta, double D) {
  std::vector<std::vector<long double>> p;
  std::size_t top = 0;
  for (const qz::Item& item : items) {
    p.push_back(PlainCategories(item, theta, D));
    top += p.back().size() - 1;
  }
  std::vector<long double> f(top + 1, 0.0L);
  std::vector<std::size_t> pattern(items.size(), 0);
  for (;;) {
    long double product = 1.0L;
    std::size_t score = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      product *= p[i][pattern[i]];
      score += pattern[i];
    }
    f[score] += product;
    // next pattern, the first item's category counting fastest
    std::size_t i = 0;
    while (i < items.size() && ++pattern[i] == p[i].size()) pattern[i++] = 0;
    if (i == items.size()) break;
  }
  return f;
}

}  // namespace qztest

#endif  // QZ_TESTS_LINK_MIXEDFIXTURES_H
