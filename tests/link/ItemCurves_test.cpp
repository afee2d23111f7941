// 3PL curves with a chosen D and the weighted RMSD between two item curves.
#include "link/models/ItemCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(ItemProbability, HandValues) {
  const qz::Item item{"X", 1.0, 0.0, 0.2};
  EXPECT_NEAR(qz::ItemProbability(0.0, item, 1.7), 0.6, 1e-15);  // (1 + c) / 2 at theta = b
  EXPECT_NEAR(qz::ItemProbability(1.0, item, 1.7), 0.2 + 0.8 / (1.0 + std::exp(-1.7)), 1e-15);
  EXPECT_NEAR(qz::ItemProbability(1.0, item, 1.0), 0.2 + 0.8 / (1.0 + std::exp(-1.0)), 1e-15);
}

TEST(TestCharacteristic, SumsTheItems) {
  const std::vector<qz::Item> items = {{"A", 1.0, 0.0, 0.2}, {"B", 0.5, 0.0, 0.0}};
  EXPECT_NEAR(qz::TestCharacteristic(0.0, items, 1.7), 0.6 + 0.5, 1e-15);
  EXPECT_EQ(qz::TestCharacteristic(0.3, {}, 1.7), 0.0);
}

TEST(WeightedCurveRmsd, HandValues) {
  const qz::Item x{"X", 1.0, 0.0, 0.0};  // 0.5 at theta 0
  const qz::Item y{"Y", 1.0, 0.0, 0.2};  // 0.6 at theta 0
  EXPECT_NEAR(qz::WeightedCurveRmsd(x, y, {{0.0}, {2.0}}, 1.7), 0.1, 1e-15);
  // at theta 1 the gap is 0.2 (1 - P_x(1)); weights 1 and 3 of total 4
  const double gap1 = 0.2 * (1.0 - 1.0 / (1.0 + std::exp(-1.7)));
  const double expected = std::sqrt((1.0 * 0.01 + 3.0 * gap1 * gap1) / 4.0);
  EXPECT_NEAR(qz::WeightedCurveRmsd(x, y, {{0.0, 1.0}, {1.0, 3.0}}, 1.7), expected, 1e-15);
  EXPECT_EQ(qz::WeightedCurveRmsd(x, x, {{-1.0, 2.0}, {0.5, 0.5}}, 1.7), 0.0);
  EXPECT_TRUE(std::isnan(qz::WeightedCurveRmsd(x, y, {}, 1.7)));
}

// The expected scores of dichotomous items on an even grid against the curve taken point by point,
// for items whose exponentials a product carries and items whose exponentials overflow,
// underflow or meet a factor of 0 on the way.
TEST(AddExpectedScores, OnAnEvenGridEveryPointIsTheCurveAtIt) {
  constexpr double D = 1.702;
  const std::vector<qz::Item> items = {
      {"usual", 1.3, -0.4, 0.2},
      {"flat", 0.05, 2.385, 0.0, qz::ItemModel::twoPL},
      {"steep", 40.0, 0.35, 0.1},
      {"far", 1.0, 414.5, 0.15},       // exp overflows on the grid's left end
      {"near 0", 1.0, -440.0, 0.25},   // exp underflows everywhere
      {"too steep", 1e300, 0.0, 0.2},  // the factor from point to point is 0
  };
  const qz::EvenGrid grids[] = {{-4.0, 0.1, 81}, {-3.3, 0.037, 200}, {0.5, 0.25, 1}};
  for (const qz::EvenGrid& grid : grids) {
    for (const qz::Item& item : items) {
      SCOPED_TRACE(item.name + ", " + std::to_string(grid.count) + " points");
      std::vector<double> sums(grid.count, 1.0);
      qz::AddExpectedScores(item, grid, D, sums);
      for (std::size_t k = 0; k < grid.count; ++k) {
        const double t = grid.low + static_cast<double>(k) * grid.step;
        const double p = item.c + (1.0 - item.c) / (1.0 + std::exp(-D * item.a * (t - item.b)));
        ASSERT_FALSE(std::isnan(sums[k])) << k;
        EXPECT_NEAR(sums[k], 1.0 + p, 1e-14) << k;
      }
    }
  }
}

}  // namespace
