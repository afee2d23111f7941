// Tests of the transform: items carried by hand-computed coefficients.
#include "link/models/Transform.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Transform, CarriesEveryItemInOrder) {
  const std::vector<qz::Item> items = {{"M01", 1.2, -0.8, 0.2}, {"M02", 0.95, 0.1, 0.18}};
  const std::vector<qz::Item> carried = qz::TransformItems(items, 1.25, -0.4);
  ASSERT_EQ(carried.size(), 2u);
  // a / A, A b + B, c: 1.2 / 1.25 = 0.96, 1.25 * -0.8 - 0.4 = -1.4.
  EXPECT_EQ(carried[0].name, "M01");
  EXPECT_DOUBLE_EQ(carried[0].a, 0.96);
  EXPECT_DOUBLE_EQ(carried[0].b, -1.4);
  EXPECT_EQ(carried[0].c, 0.2);
  EXPECT_EQ(carried[1].name, "M02");
  EXPECT_DOUBLE_EQ(carried[1].a, 0.76);
  EXPECT_DOUBLE_EQ(carried[1].b, -0.275);
  EXPECT_EQ(carried[1].c, 0.18);
}

TEST(Transform, IdentityLeavesItemsAsTheyAre) {
  const std::vector<qz::Item> items = {{"X", 2.385, -1.0 / 3.0, 0.125}};
  const std::vector<qz::Item> carried = qz::TransformItems(items, 1.0, 0.0);
  EXPECT_EQ(carried[0].a, items[0].a);
  EXPECT_EQ(carried[0].b, items[0].b);
}

}  // namespace
