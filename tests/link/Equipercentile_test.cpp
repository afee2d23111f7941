#include "link/equating/Equipercentile.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

constexpr double kHandTolerance = 1e-12;

// X on 0..2 with f = (.2, .5, .3); Y on 0..3 with g = (.1, .2, .3, .4).
// Percentile ranks of X: P(0) = 100 (0 + .1) = 10, P(1) = 100 (.2 + .25) = 45,
// P(2) = 100 (.7 + .15) = 85. Cumulative G = (.1, .3, .6, 1).
//   Q^-1(10): smallest y with G(y) > .10 is 1; (.10 - .1) / .2 + 1 - .5 = 0.5
//   Q^-1(45): y* = 2; (.45 - .3) / .3 + 1.5 = 2.0
//   Q^-1(85): y* = 3; (.85 - .6) / .4 + 2.5 = 3.125
TEST(Equipercentile, SmallExampleMatchesTheHandComputation) {
  const std::vector<double> f = {0.2, 0.5, 0.3};
  const std::vector<double> g = {0.1, 0.2, 0.3, 0.4};
  EXPECT_NEAR(qz::PercentileRank(f, 0), 10.0, kHandTolerance);
  EXPECT_NEAR(qz::PercentileRank(f, 1), 45.0, kHandTolerance);
  EXPECT_NEAR(qz::PercentileRank(f, 2), 85.0, kHandTolerance);
  const std::vector<double> e = qz::EquipercentileEquate(f, g);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_NEAR(e[0], 0.5, kHandTolerance);
  EXPECT_NEAR(e[1], 2.0, kHandTolerance);
  EXPECT_NEAR(e[2], 3.125, kHandTolerance);
}

TEST(Equipercentile, DistributionsAreTakenRelativeToTheirTotal) {
  const std::vector<double> e = qz::EquipercentileEquate({2.0, 5.0, 3.0}, {1.0, 2.0, 3.0, 4.0});
  EXPECT_NEAR(e[1], 2.0, kHandTolerance);
  EXPECT_NEAR(e[2], 3.125, kHandTolerance);
}

struct InverseCase {
  double percent;
  double expected;
};

// g = (.5, 0, .5): the empty score 1 is skipped by the upper inverse.
//   p = 0: y* = 0, (0 - 0) / .5 - .5 = -0.5
//   p = 25: y* = 0, .25 / .5 - .5 = 0
//   p = 50: G = (.5, .5, 1), y* = 2, (.5 - .5) / .5 + 1.5 = 1.5
//   p = 75: y* = 2, .25 / .5 + 1.5 = 2
//   p = 100: the top, 2 + .5
TEST(PercentilePoint, UpperInverseByHand) {
  const std::vector<double> g = {0.5, 0.0, 0.5};
  const InverseCase cases[] = {{0.0, -0.5}, {25.0, 0.0}, {50.0, 1.5}, {75.0, 2.0}, {100.0, 2.5}};
  for (const InverseCase& given : cases) {
    EXPECT_NEAR(qz::PercentilePoint(g, given.percent), given.expected, kHandTolerance)
        << given.percent;
  }
}

TEST(PercentilePoint, InvertsThePercentileRankOfEveryOccupiedScore) {
  const std::vector<double> g = {0.03, 0.11, 0.0, 0.26, 0.3, 0.2, 0.1};
  for (std::int32_t y = 0; y < static_cast<std::int32_t>(g.size()); y++) {
    if (g[static_cast<std::size_t>(y)] == 0.0) continue;
    EXPECT_NEAR(qz::PercentilePoint(g, qz::PercentileRank(g, y)), y, kHandTolerance) << y;
  }
}

TEST(Equipercentile, TopScoreWithNoProbabilityMapsToTheTopOfTheOtherForm) {
  // f(2) = 0: P(2) = 100 F(1) = 100, and Q^-1(100) = K_Y + .5 = 1.5.
  const std::vector<double> e = qz::EquipercentileEquate({0.4, 0.6, 0.0}, {0.5, 0.5});
  EXPECT_NEAR(e[2], 1.5, kHandTolerance);
  // P(0) = 20: y* = 0, .2 / .5 - .5 = -0.1.
  EXPECT_NEAR(e[0], -0.1, kHandTolerance);
}

}  // namespace
