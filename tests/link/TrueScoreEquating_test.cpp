/*
 * Checks the true-score curve's slope, the solver that inverts the curve, and the conversion table
 * built from both. Expected values come from outside the code under test: central differences,
 * bisection and a plain curve sum from the fixtures, or a solution by hand. The solver is tried on
 * ordinary forms first, then where the curve is nearly flat, exactly flat, or reaches the score
 * only at an extreme ability. The table tests then follow each score into one of three rules:
 * linear up to the chance score, a root above it, and a fixed result for a perfect score.
 */
#include "link/equating/TrueScoreEquating.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "EquatingFixtures.h"
#include "link/models/ItemCurves.h"

namespace {

constexpr double kBisectionTolerance = 1e-9;
constexpr double kIdentityTolerance = 1e-9;

// Adds in item order, so the result carries the rounding of a running sum; the chance-score test
// below depends on that.
double SumOfGuessing(const std::vector<qz::Item>& items) {
  double sum = 0.0;
  for (const qz::Item& item : items) sum += item.c;
  return sum;
}

TEST(TrueScore, SlopeMatchesCentralDifferences) {
  const std::vector<qz::Item> items = qztest::RealisticForm(20, 2);
  // The difference's truncation error shrinks with h squared, 1e-10, and rounding in a sum near 20
  // divided by 2h is also about 1e-10, so 1e-7 leaves room for both.
  const double h = 1e-5;
  for (double theta : {-3.3, -0.8, 0.0, 0.95, 2.385}) {
    const double difference = (qz::TestCharacteristic(theta + h, items, 1.7) -
                               qz::TestCharacteristic(theta - h, items, 1.7)) /
                              (2 * h);
    EXPECT_NEAR(qz::TrueScoreSlope(items, theta, 1.7), difference, 1e-7) << theta;
  }
  // Far out the exponential overflows; the slope must stay a finite, vanishing number.
  EXPECT_EQ(qz::TrueScoreSlope(items, -1e5, 1.7), 0.0);
}

TEST(SolveTrueScore, AgreesWithBisectionAtEveryScore) {
  const std::vector<qz::Item> items = qztest::RealisticForm(25, 1);
  // Stops at 24 because the curve of 25 items only approaches 25: a perfect score has no finite
  // root.
  for (int x = 5; x < 25; x++) {
    const qz::TrueScoreRoot root = qz::SolveTrueScore(items, x, 1.7);
    ASSERT_TRUE(root.found) << x;
    EXPECT_NEAR(root.theta, qztest::BisectTrueScore(items, x, 1.7), kBisectionTolerance) << x;
    // Newton's convergence: bisection alone would need about 40 steps from this bracket.
    EXPECT_LE(root.iterations, 12) << x;
  }
}

TEST(SolveTrueScore, ReachesAScoreJustAboveTheChanceScore) {
  // sum c = 2.9 and tau = 3: the curve is nearly flat at the root.
  std::vector<qz::Item> items(10, qz::Item{"X", 2.4, 1.5, 0.29});
  const qz::TrueScoreRoot root = qz::SolveTrueScore(items, 3.0, 1.7);
  ASSERT_TRUE(root.found);
  EXPECT_NEAR(qz::TestCharacteristic(root.theta, items, 1.7), 3.0, 1e-10);
  // Hand solution: 10 (1 - c) L = 0.1, so L = 0.1 / 7.1 and theta = b + logit(L) / (D a).
  const double L = 0.1 / 7.1;
  // Here theta is about 0.459 and the slope about 0.4, so a score error of 1e-10 moves theta by
  // about 2.5e-10, inside this tolerance.
  EXPECT_NEAR(root.theta, 1.5 + std::log(L / (1.0 - L)) / (1.7 * 2.4), 1e-9);
}

TEST(SolveTrueScore, EndsOnAPlateauWhereTheCurveEqualsTheScore) {
  // Two easy items and one hard one, far apart: tau is 2 to the last bit from well below -1 to far
  // above 1, so the bracket's lower end moves down while its upper end sits on the plateau.
  const std::vector<qz::Item> items = {
      {"E1", 1.4, -1056.0, 0.0}, {"E2", 1.1, -1058.0, 0.25}, {"H1", 0.8, 1057.0, 0.0}};
  // E1 and E2 each give exactly 1, and H1's exponent of about -1439 underflows to 0, so exact
  // equality holds.
  ASSERT_EQ(qz::TestCharacteristic(-1.0, items, 1.7), 2.0);
  const qz::TrueScoreRoot root = qz::SolveTrueScore(items, 2.0, 1.7);
  ASSERT_TRUE(root.found);
  // Many abilities share this score, so the test checks the curve's value rather than one
  // particular theta.
  EXPECT_EQ(qz::TestCharacteristic(root.theta, items, 1.7), 2.0) << root.theta;
  EXPECT_LT(root.iterations, qz::kMaxRootIterations);
}

TEST(SolveTrueScore, ReportsAScoreBeyondTheAbilityLimit) {
  // Nearly flat items: tau = 1 needs theta near -1.8e9, beyond kThetaLimit.
  std::vector<qz::Item> items(3, qz::Item{"F", 1e-9, 0.0, 0.3});
  // 3 * 0.7 * L = 0.1 gives L = 1/21, so theta = -ln(20) / 1.7e-9.
  EXPECT_FALSE(qz::SolveTrueScore(items, 1.0, 1.7).found);
  const qz::TrueScoreConversion conversion = qz::TrueScoreEquate(items, items, 1.7);
  EXPECT_FALSE(conversion.found);
  // Score 0 lies below the chance score 0.9 and needs no root, so 1 is the first to fail; the
  // table is then left empty, without even row 0.
  EXPECT_EQ(conversion.failedScore, 1);
  EXPECT_TRUE(conversion.rows.empty());
}

TEST(TrueScoreEquate, EquivalentsAreTheOldCurveAtTheBisectedAbility) {
  const std::vector<qz::Item> newItems = qztest::RealisticForm(24, 3);
  const std::vector<qz::Item> oldItems = qztest::RealisticForm(28, 4);
  const qz::TrueScoreConversion conversion = qz::TrueScoreEquate(newItems, oldItems, 1.7);
  ASSERT_TRUE(conversion.found);
  ASSERT_EQ(conversion.rows.size(), 25u);
  const double chanceNew = SumOfGuessing(newItems);
  const double chanceOld = SumOfGuessing(oldItems);
  for (const qz::TrueScoreRow& row : conversion.rows) {
    const double x = row.score;
    if (row.score == 24) {
      EXPECT_EQ(row.rule, qz::TrueScoreRule::perfect);
      EXPECT_EQ(row.equivalent, 28.0);
      EXPECT_FALSE(row.theta.has_value());
    } else if (x <= chanceNew) {
      EXPECT_EQ(row.rule, qz::TrueScoreRule::chanceLinear) << x;
      EXPECT_NEAR(row.equivalent, x * chanceOld / chanceNew, 1e-12) << x;
      EXPECT_FALSE(row.theta.has_value());
    } else {
      ASSERT_EQ(row.rule, qz::TrueScoreRule::root) << x;
      ASSERT_TRUE(row.theta.has_value());
      // Solved afresh instead of taken from the row, so an error in the row's ability cannot carry
      // over into the expected equivalent.
      const double theta = qztest::BisectTrueScore(newItems, x, 1.7);
      EXPECT_NEAR(*row.theta, theta, kBisectionTolerance) << x;
      EXPECT_NEAR(row.equivalent, qztest::PlainTrueScore(oldItems, theta, 1.7), kBisectionTolerance)
          << x;
    }
  }
}

TEST(TrueScoreEquate, WithoutGuessingTheLowRowsKeepTheirScore) {
  std::vector<qz::Item> newItems = qztest::RealisticForm(6, 1);
  for (qz::Item& item : newItems) item.c = 0.0;
  const std::vector<qz::Item> oldItems = qztest::RealisticForm(8, 2);
  const qz::TrueScoreConversion conversion = qz::TrueScoreEquate(newItems, oldItems, 1.7);
  ASSERT_TRUE(conversion.found);
  EXPECT_EQ(conversion.rows[0].rule, qz::TrueScoreRule::chanceLinear);
  // The linear ratio would be 0 / 0 here; an exact 0 also rules out NaN.
  EXPECT_EQ(conversion.rows[0].equivalent, 0.0);
  EXPECT_EQ(conversion.rows[1].rule, qz::TrueScoreRule::root);
}

TEST(TrueScoreEquate, AChanceScoreThatRoundsBelowAnIntegerStillTakesTheLinearRule) {
  // Ten times c = 0.1 sums to 0.9999999999999999: the score 1 is the chance score.
  std::vector<qz::Item> newItems = qztest::RealisticForm(10, 1);
  for (qz::Item& item : newItems) item.c = 0.1;
  ASSERT_LT(SumOfGuessing(newItems), 1.0);
  const std::vector<qz::Item> oldItems = qztest::RealisticForm(12, 2);
  const qz::TrueScoreConversion conversion = qz::TrueScoreEquate(newItems, oldItems, 1.7);
  ASSERT_TRUE(conversion.found);
  // A plain comparison of 1 with the sum would choose the root rule, so the boundary has to allow
  // for rounding.
  EXPECT_EQ(conversion.rows[1].rule, qz::TrueScoreRule::chanceLinear);
  EXPECT_FALSE(conversion.rows[1].theta.has_value());
  EXPECT_NEAR(conversion.rows[1].equivalent, SumOfGuessing(oldItems) / SumOfGuessing(newItems),
              1e-15);
  // The allowance must not reach the next score.
  EXPECT_EQ(conversion.rows[2].rule, qz::TrueScoreRule::root);
}

TEST(TrueScoreEquate, AFormEquatedToItselfGivesTheIdentity) {
  const std::vector<qz::Item> items = qztest::RealisticForm(30, 5);
  const qz::TrueScoreConversion conversion = qz::TrueScoreEquate(items, items, 1.7);
  ASSERT_TRUE(conversion.found);
  for (const qz::TrueScoreRow& row : conversion.rows) {
    // All three rules must agree here: the chance ratio is 1, a root goes back through the same
    // curve, and the perfect score maps to 30.
    EXPECT_NEAR(row.equivalent, row.score, kIdentityTolerance) << row.score;
  }
}

}  // namespace
