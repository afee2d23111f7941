// Tests of the transform: items carried by hand-computed coefficients.
#include "link/models/Transform.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Transform, CarriesEveryItemInOrder) {
  const std::vector<qz::Item> items = {{"M01", 1.2, -0.8, 0.2}, {"M02", 0.95, 0.1, 0.18}};
  const qz::ItemList carried = qz::TransformItems(items, 1.25, -0.4);
  ASSERT_EQ(carried.size(), 2u);
  // a / A, A b + B, c: 1.2 / 1.25 = 0.96, 1.25 * -0.8 - 0.4 = -1.4.
  EXPECT_EQ(carried[0].name, "M01");
  // EXPECT_DOUBLE_EQ allows four units in the last place, which the division and the product need.
  // The c values are compared exactly, since the transform passes them through.
  EXPECT_DOUBLE_EQ(carried[0].a, 0.96);
  EXPECT_DOUBLE_EQ(carried[0].b, -1.4);
  EXPECT_EQ(carried[0].c, 0.2);
  EXPECT_EQ(carried[1].name, "M02");
  EXPECT_DOUBLE_EQ(carried[1].a, 0.76);
  // 1.25 * 0.1 - 0.4 = -0.275, and a above is 0.95 / 1.25 = 0.76.
  EXPECT_DOUBLE_EQ(carried[1].b, -0.275);
  EXPECT_EQ(carried[1].c, 0.18);
}

TEST(Transform, IdentityLeavesItemsAsTheyAre) {
  const std::vector<qz::Item> items = {{"X", 2.385, -1.0 / 3.0, 0.125}};
  const qz::ItemList carried = qz::TransformItems(items, 1.0, 0.0);
  // Dividing or multiplying by 1 and adding 0 are exact in floating point, so even -1/3, which has
  // no exact double, must come back bit for bit.
  EXPECT_EQ(carried[0].a, items[0].a);
  EXPECT_EQ(carried[0].b, items[0].b);
}

TEST(Transform, CarriesEveryStepOfAPolytomousItemAndKeepsModels) {
  // The steps of P fall instead of rising. They must keep their order when carried: 0.8 becomes
  // 0.6 and -0.4 becomes -0.9.
  const std::vector<qz::Item> items = {{"G", 1.5, 0.0, 0.0, qz::ItemModel::grm, {-1.2, 0.4, 2.0}},
                                       {"P", 1.0, 0.0, 0.0, qz::ItemModel::pcm, {0.8, -0.4}},
                                       {"R", 1.0, 0.6, 0.0, qz::ItemModel::onePL}};
  const qz::ItemList carried = qz::TransformItems(items, 1.25, -0.4);
  ASSERT_EQ(carried.size(), 3u);
  // a / A, every step A b + B: 1.5 / 1.25 = 1.2; 1.25 * -1.2 - 0.4 = -1.9, 0.1, 2.1.
  EXPECT_EQ(carried[0].model, qz::ItemModel::grm);
  EXPECT_DOUBLE_EQ(carried[0].a, 1.2);
  ASSERT_EQ(carried[0].steps.size(), 3u);
  EXPECT_DOUBLE_EQ(carried[0].steps[0], -1.9);
  EXPECT_DOUBLE_EQ(carried[0].steps[1], 0.1);
  EXPECT_DOUBLE_EQ(carried[0].steps[2], 2.1);
  // Carried like a step, 0 would have become -0.4; it has to stay 0.
  EXPECT_EQ(carried[0].b, 0.0);  // unused by a polytomous item
  EXPECT_EQ(carried[1].model, qz::ItemModel::pcm);
  EXPECT_DOUBLE_EQ(carried[1].a, 0.8);  // a Rasch-type item is carried like any other
  EXPECT_DOUBLE_EQ(carried[1].steps[0], 0.6);
  EXPECT_DOUBLE_EQ(carried[1].steps[1], -0.9);
  EXPECT_EQ(carried[2].model, qz::ItemModel::onePL);
  // An item without steps is carried through b: 1.25 * 0.6 - 0.4 = 0.35.
  EXPECT_DOUBLE_EQ(carried[2].b, 0.35);
  EXPECT_TRUE(carried[2].steps.empty());
}

}  // namespace
