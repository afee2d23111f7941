// Type-7 quantiles against hand values, and robust z scores.
#include "link/diagnostics/RobustStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct QuantileCase {
  std::vector<double> values;
  double p;
  double expected;  // worked by hand: h = (n - 1) p between the sorted values
};

TEST(QuantileType7, MatchesHandValues) {
  // The values are deliberately out of order, so a quantile taken without sorting first would miss
  // the expected numbers.
  const std::vector<double> four = {3.1, 1.2, 7.4, 2.0};  // sorted 1.2 2.0 3.1 7.4
  const QuantileCase cases[] = {
      {four, 0.25, 1.2 + 0.75 * (2.0 - 1.2)},  // h = 0.75
      {four, 0.5, 2.0 + 0.5 * (3.1 - 2.0)},    // h = 1.5
      {four, 0.75, 3.1 + 0.25 * (7.4 - 3.1)},  // h = 2.25
      {four, 0.0, 1.2},
      {four, 1.0, 7.4},
      {{1, 2, 3, 4, 10}, 0.25, 2.0},  // h = 1 lands on a value
      {{1, 2, 3, 4, 10}, 0.75, 4.0},
      {{2.385}, 0.3, 2.385},
      {{5, -1}, 0.1, -1.0 + 0.1 * 6.0},
  };
  // The bound of 1e-15 is tight. Doubles between 4 and 8 lie about 8.9e-16 apart, so the 4.175
  // expected at p 0.75 leaves room for a difference of one step only.
  for (const QuantileCase& c : cases) {
    EXPECT_NEAR(qz::QuantileType7(c.values, c.p), c.expected, 1e-15) << "p " << c.p;
  }
}

TEST(QuantileType7, EmptyIsNotANumber) {
  // NaN compares unequal even to itself, so the result has to be tested with isnan and not with an
  // equality.
  EXPECT_TRUE(std::isnan(qz::QuantileType7({}, 0.5)));
  EXPECT_TRUE(qz::RobustZ({}).empty());
}

TEST(RobustZ, DividesByThreeQuartersOfTheInterquartileRange) {
  // median 3, IQR 4 - 2 = 2, spread 0.74 * 2 = 1.48
  const std::vector<double> z = qz::RobustZ({1, 2, 3, 4, 10});
  const double expected[] = {-2 / 1.48, -1 / 1.48, 0.0, 1 / 1.48, 7 / 1.48};
  ASSERT_EQ(z.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(z[i], expected[i], 1e-14) << i;
  // A tolerance of 0.0 demands the exact value: sorted, the input is 1 3 4 and the middle one is
  // returned without interpolation.
  EXPECT_NEAR(qz::Median({4, 1, 3}), 3.0, 0.0);
  EXPECT_NEAR(qz::InterquartileRange({1, 2, 3, 4, 10}), 2.0, 1e-15);
}

TEST(RobustZ, ValuesEqualToRoundingStayNearZero) {
  // Here the quartiles are 0.5 and 0.5 + 1e-15. Dividing by the bare spread, 0.74e-15, would turn
  // the largest deviation of 2e-15 into a z near 2.7, so the bound of 1e-8 holds only if rounding
  // noise is not taken for spread.
  const std::vector<double> z = qz::RobustZ({0.5, 0.5 + 1e-15, 0.5 - 1e-15, 0.5, 0.5 + 2e-15});
  for (double value : z) EXPECT_LT(std::fabs(value), 1e-8);
}

TEST(RobustZ, ValuesThatAreNotFiniteLeaveTheOthersAsTheyWouldBe) {
  // The finite values are those of the test above: median 3, spread 1.48.
  const double nan = std::nan("");
  const double inf = INFINITY;
  const std::vector<double> z = qz::RobustZ({1, nan, 2, -inf, 3, 4, inf, 10});
  // Each input that is not finite gives NaN at its own index, so results still line up with
  // inputs, and it has no part in the median or the quartiles.
  const double expected[] = {-2 / 1.48, nan, -1 / 1.48, nan, 0.0, 1 / 1.48, nan, 7 / 1.48};
  ASSERT_EQ(z.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    // EXPECT_NEAR fails whenever an operand is NaN, so these positions need their own check.
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(z[i])) << i;
    } else {
      EXPECT_NEAR(z[i], expected[i], 1e-14) << i;
    }
  }
  for (double value : qz::RobustZ({nan, inf})) EXPECT_TRUE(std::isnan(value));
}

}  // namespace
