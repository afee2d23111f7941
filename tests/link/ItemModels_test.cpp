// The item models' category probabilities against their textbook formulas in long double (GRM from
// its cumulative curves computed separately, GPCM from the unshifted ratio), at ordinary and
// extreme abilities and parameters; derivatives and expected scores against central differences
// and the sum of j P_j; the two-category polytomous items as the 2PL curve.
#include "link/models/ItemModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MixedFixtures.h"

namespace {

using qz::Item;
using qz::ItemModel;

// Passed both to the functions under test and to the reference formulas. The comparisons below
// hold only while the two sides use the same D, so change it here and not in a single call.
constexpr double kD = 1.7;

// Items of every model, ordinary and extreme (steep, far, unordered steps, many categories).
std::vector<Item> Cases() {
  std::vector<Item> items = qztest::SevenMixedItems();
  // At theta 40 the exponent is 1.7 * 38.5 * (40 - 2.385), about 2462, far beyond the 709 or so
  // where exp of a double overflows. A curve that formed exp of it directly could end in inf /
  // inf.
  items.push_back({"steep3PL", 38.5, 2.385, 0.23, ItemModel::threePL});
  items.push_back({"steepGRM", 24.0, 0.0, 0.0, ItemModel::grm, {-9.5, -0.02, 0.0, 11.75}});
  // Steps that go up and down are valid for GPCM, while the GRM items here keep their thresholds
  // increasing, since a category probability is a difference of neighbouring cumulative curves and
  // must not be negative.
  items.push_back({"steepGPCM", 19.5, 0.0, 0.0, ItemModel::gpcm, {3.1, -7.25, 0.4, 12.0, -2.2}});
  items.push_back({"flatGPCM", 0.013, 0.0, 0.0, ItemModel::gpcm, {-30.0, 25.0}});
  items.push_back(
      {"nineGRM", 2.2, 0.0, 0.0, ItemModel::grm, {-3.0, -2.2, -1.5, -0.6, 0.1, 0.8, 1.6, 2.9}});
  return items;
}

// The value 2.385 equals b of steep3PL and 0.0 equals a threshold of steepGRM, so the steep curves
// are also met exactly at their midpoints and not only on their flat ends.
const double kThetas[] = {-40.0, -6.2, -1.05, 0.0, 0.37, 2.385, 7.9, 40.0};

TEST(ItemModels, ProbabilitiesMatchTheFormulasAndSumToOne) {
  for (const Item& item : Cases()) {
    const std::size_t k = static_cast<std::size_t>(qz::CategoryCount(item));
    for (const double theta : kThetas) {
      std::vector<double> p(k), dp(k);
      qz::CategoryProbabilities(item, theta, kD, p.data(), dp.data());
      const std::vector<long double> plain = qztest::PlainCategories(item, theta, kD);
      // Fatal on purpose: the loop below indexes plain by j up to k.
      ASSERT_EQ(plain.size(), k) << item.name;
      double sum = 0.0;
      for (std::size_t j = 0; j < k; ++j) {
        ASSERT_TRUE(std::isfinite(p[j]) && std::isfinite(dp[j])) << item.name << " " << theta;
        EXPECT_GE(p[j], 0.0) << item.name << " " << theta << " " << j;
        // An absolute floor plus a relative part: at p = 0.5 the allowance is 5.2e-15, but for p =
        // 1e-20 the floor of 2e-16 hides any relative error. The next test covers such small
        // values.
        EXPECT_NEAR(p[j], static_cast<double>(plain[j]), 2e-16 + 1e-14 * p[j])
            << item.name << " theta " << theta << " category " << j;
        sum += p[j];
      }
      EXPECT_NEAR(sum, 1.0, 1e-15) << item.name << " " << theta;
    }
  }
}

TEST(ItemModels, SmallCategoriesKeepTheirDigits) {
  // Far above every threshold P_0 = 1 - P*_1 is exp(-D a (theta - b1)) / (1 + ...), which a
  // difference of cumulative curves would round to 0.
  const Item grm{"G", 1.5, 0.0, 0.0, ItemModel::grm, {-1.0, 0.5}};
  double p[3];
  qz::CategoryProbabilities(grm, 20.0, kD, p, nullptr);
  // The distance from b1 is 20 - (-1) = 21, so the exponent is -53.55 and e is about 5.5e-24.
  // Doubles just below 1 are about 1.1e-16 apart, hence 1 - P*_1 taken literally would give 0.
  const double e = std::exp(-kD * 1.5 * 21.0);
  EXPECT_NEAR(p[0], e / (1.0 + e), 1e-13 * e);
  const double e2 = std::exp(-kD * 1.5 * 19.5);
  // P_1 = P*_1 - P*_2 is rewritten as (1 - P*_2) - (1 - P*_1), which subtracts two tiny numbers
  // instead of two that both round to 1. The tolerance scales with e2, the larger term.
  EXPECT_NEAR(p[1], e2 / (1.0 + e2) - e / (1.0 + e), 1e-13 * e2);
}

TEST(ItemModels, DerivativesMatchCentralDifferences) {
  constexpr double h = 1e-6;
  for (const Item& item : Cases()) {
    const std::size_t k = static_cast<std::size_t>(qz::CategoryCount(item));
    for (const double theta : {-1.05, 0.0, 0.37, 2.385}) {
      std::vector<double> p(k), dp(k), up(k), down(k);
      qz::CategoryProbabilities(item, theta, kD, p.data(), dp.data());
      qz::CategoryProbabilities(item, theta + h, kD, up.data(), nullptr);
      qz::CategoryProbabilities(item, theta - h, kD, down.data(), nullptr);
      // Slopes grow with D, a and the top score k - 1, so the tolerance does too. For steepGRM the
      // scale is 1.7 * 24 * 4 = 163.2, which allows about 1.6e-4; the added 1e-8 covers rounding
      // in the quotient for flat items.
      const double scale = kD * item.a * (k - 1.0);
      for (std::size_t j = 0; j < k; ++j) {
        EXPECT_NEAR(dp[j], (up[j] - down[j]) / (2 * h), 1e-6 * scale + 1e-8)
            << item.name << " " << theta << " " << j;
      }
      const qz::ScoreAt score = qz::ExpectedScore(item, theta, kD);
      const double slope = (qz::ExpectedScore(item, theta + h, kD).score -
                            qz::ExpectedScore(item, theta - h, kD).score) /
                           (2 * h);
      EXPECT_NEAR(score.slope, slope, 1e-6 * scale + 1e-8) << item.name << " " << theta;
    }
  }
}

TEST(ItemModels, ExpectedScoreIsTheSumOfScoredCategories) {
  for (const Item& item : Cases()) {
    for (const double theta : kThetas) {
      const std::vector<long double> plain = qztest::PlainCategories(item, theta, kD);
      long double expected = 0.0L;
      // Category j scores j points, so probabilities 0.1, 0.2 and 0.7 would give 0.2 + 1.4 = 1.6.
      // For a dichotomous item the sum is just P_1.
      for (std::size_t j = 0; j < plain.size(); ++j) expected += j * plain[j];
      const qz::ScoreAt at = qz::ExpectedScore(item, theta, kD);
      EXPECT_NEAR(at.score, static_cast<double>(expected), 1e-13 * plain.size())
          << item.name << " " << theta;
      // With a above 0 the expected score cannot fall as theta rises. Zero is allowed because at
      // theta 40 or -40 the slope of a steep item underflows.
      EXPECT_TRUE(std::isfinite(at.slope) && at.slope >= 0.0) << item.name << " " << theta;
    }
  }
}

TEST(ItemModels, TwoCategoryPolytomousItemsAreThe2plCurve) {
  const Item twoPL{"D", 1.37, -0.44, 0.0, ItemModel::twoPL};
  for (const ItemModel model : {ItemModel::grm, ItemModel::gpcm, ItemModel::pcm}) {
    const Item item{"P", 1.37, 0.0, 0.0, model, {-0.44}};
    EXPECT_TRUE(qz::BehavesDichotomous(item));
    EXPECT_EQ(qz::HaebaraColumns(item), 1);
    for (const double theta : kThetas) {
      double p[2], dp[2], q[2], dq[2];
      qz::CategoryProbabilities(item, theta, kD, p, dp);
      qz::CategoryProbabilities(twoPL, theta, kD, q, dq);
      // Exact equality, not a tolerance: an implementation that is equal only on paper but rounds
      // differently from the 2PL path fails here.
      EXPECT_EQ(p[1], q[1]);
      EXPECT_EQ(dp[1], dq[1]);
      EXPECT_EQ(qz::ExpectedScore(item, theta, kD).score, q[1]);
    }
  }
}

TEST(ItemModels, CategoriesAndColumns) {
  struct Case {
    Item item;
    std::int32_t categories, columns;
    bool dichotomous;
  };
  // m steps make m + 1 categories, so three thresholds give 4. The column count equals the
  // category count except with two categories, where a single column is expected, as the one-step
  // GPCM item Q shows.
  const Case cases[] = {
      {{"3", 1.1, 0.2, 0.2, ItemModel::threePL}, 2, 1, true},
      {{"1", 1.0, 0.2, 0.0, ItemModel::onePL}, 2, 1, true},
      {{"G", 1.1, 0.0, 0.0, ItemModel::grm, {-1.0, 0.0, 1.0}}, 4, 4, false},
      {{"P", 1.0, 0.0, 0.0, ItemModel::pcm, {0.4, -0.3}}, 3, 3, false},
      {{"Q", 0.8, 0.0, 0.0, ItemModel::gpcm, {0.4}}, 2, 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qz::CategoryCount(c.item), c.categories) << c.item.name;
    EXPECT_EQ(qz::HaebaraColumns(c.item), c.columns) << c.item.name;
    EXPECT_EQ(qz::BehavesDichotomous(c.item), c.dichotomous) << c.item.name;
  }
}

}  // namespace
