/*
 * Gives good and bad input to the checks on equating: items, population weights, linking
 * coefficients, the synthetic weight and the link items. An empty string means the input is
 * accepted, and any other text is the error to show. CheckLinkItems returns an error and warnings
 * separately, because a missing link item stops the work while differing parameters or repeated
 * names are only reported. The label passed in, such as "old form", becomes part of the message,
 * so the tests compare wording as well as outcome.
 */
#include "link/equating/EquatingChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct ItemCase {
  qz::Item item;
  const char* fragment;  // expected in the error; null: no error
};

TEST(CheckEquatingItems, AcceptsOnlyIncreasingCurvesWithProbabilities) {
  const double inf = std::numeric_limits<double>::infinity();
  // The limits are tried from both sides: c = 0 is accepted and c = 1 is not, and a = 0 is refused
  // like a negative a. Numbers are expected in short form, "c = 1" and not "c = 1.0".
  const ItemCase cases[] = {
      {{"OK1", 1.1, -0.4, 0.2}, nullptr},
      {{"OK2", 0.3, 2.5, 0.0}, nullptr},
      {{"A0", 0.0, 0.1, 0.2}, "item A0 of the old form has a = 0; equating needs a > 0"},
      {{"ANEG", -0.7, 0.1, 0.2}, "item ANEG of the old form has a = -0.7"},
      {{"C1", 1.0, 0.1, 1.0}, "item C1 of the old form has c = 1; equating needs 0 <= c < 1"},
      {{"CBIG", 1.0, 0.1, 1.25}, "has c = 1.25"},
      {{"CNEG", 1.0, 0.1, -0.05}, "has c = -0.05"},
      {{"BINF", 1.0, inf, 0.1}, "item BINF of the old form has a parameter that is not a finite"},
      {{"ANAN", std::nan(""), 0.0, 0.1}, "item ANAN of the old form has a parameter"},
  };
  for (const ItemCase& given : cases) {
    // A valid item stands in front, so the check has to go past the first item and name the right
    // one.
    const std::string error =
        qz::CheckEquatingItems({{"FIRST", 1.0, 0.0, 0.1}, given.item}, "old form");
    if (given.fragment == nullptr) {
      EXPECT_EQ(error, "") << given.item.name;
    } else {
      EXPECT_NE(error.find(given.fragment), std::string::npos) << error;
    }
  }
  // An empty form is an error of its own, not a list without bad items.
  EXPECT_EQ(qz::CheckEquatingItems({}, "new form"), "the new form has no items");
}

TEST(CheckPopulation, NeedsFiniteNonNegativeWeightsWithAPositiveSum) {
  qz::PointSet good;
  good.points = {-1.0, 0.0, 1.0};
  // Single zero weights are fine as long as the sum is positive, and the sum of 0.3 shows that it
  // need not be 1.
  good.weights = {0.0, 0.0, 0.3};
  EXPECT_EQ(qz::CheckPopulation(good, "old group"), "");

  qz::PointSet zero = good;
  zero.weights = {0.0, 0.0, 0.0};
  EXPECT_EQ(qz::CheckPopulation(zero, "old group"), "the weights of the old group sum to 0");

  // No points at all gives the same message as weights that are all 0, since the empty sum is 0
  // too.
  qz::PointSet empty;
  EXPECT_EQ(qz::CheckPopulation(empty, "new group"), "the weights of the new group sum to 0");

  qz::PointSet negative = good;
  // The sum is 0.8, so only the negative weight itself can be the reason for the refusal.
  negative.weights = {0.5, -0.2, 0.5};
  EXPECT_NE(qz::CheckPopulation(negative, "new group").find("negative weight (-0.2)"),
            std::string::npos);

  qz::PointSet infinite = good;
  std::vector<double> points = good.points;
  points[1] = std::numeric_limits<double>::infinity();
  infinite.points = points;
  EXPECT_NE(qz::CheckPopulation(infinite, "new group").find("not a finite number"),
            std::string::npos);

  qz::PointSet uneven = good;
  // Leaves out the weight 0.3, so the two that remain sum to 0. The expected message is still the
  // one about the counts, which means the counts have to be compared before the sum.
  uneven.weights = std::vector<double>(good.weights.begin(), good.weights.end() - 1);
  EXPECT_EQ(qz::CheckPopulation(uneven, "new group"), "the new group has 3 points but 2 weights");
}

TEST(CheckCoefficients, NeedsAPositiveFiniteSlope) {
  // The intercept may have either sign but must be finite, as the last case shows; the slope must
  // also be above 0.
  EXPECT_EQ(qz::CheckCoefficients(1.05, -0.2), "");
  EXPECT_NE(qz::CheckCoefficients(0.0, 0.1), "");
  EXPECT_NE(qz::CheckCoefficients(-1.0, 0.1), "");
  EXPECT_NE(qz::CheckCoefficients(std::nan(""), 0.1), "");
  EXPECT_NE(qz::CheckCoefficients(1.0, std::numeric_limits<double>::infinity()), "");
}

TEST(CheckSyntheticWeight, IsAShareBetweenZeroAndOne) {
  // Both ends belong to the range, so all the weight may go to one group.
  EXPECT_EQ(qz::CheckSyntheticWeight(0.0), "");
  EXPECT_EQ(qz::CheckSyntheticWeight(1.0), "");
  EXPECT_EQ(qz::CheckSyntheticWeight(0.35), "");
  EXPECT_NE(qz::CheckSyntheticWeight(-0.01), "");
  EXPECT_NE(qz::CheckSyntheticWeight(1.5), "");
  EXPECT_NE(qz::CheckSyntheticWeight(std::nan("")), "");
}

TEST(CheckLinkItems, NamesMissingItemsAndWarnsOnDifferentParameters) {
  const std::vector<qz::Item> oldForm = {
      {"L1", 1.1, -0.5, 0.2}, {"L2", 0.9, 0.3, 0.15}, {"U1", 1.4, 1.0, 0.2}};
  const qz::LinkItemCheck same = qz::CheckLinkItems({{"L2", 0.9, 0.3, 0.15}}, oldForm);
  EXPECT_EQ(same.error, "");
  EXPECT_TRUE(same.warnings.empty());

  // Names are compared with their case, so l2 does not find L2. The missing names are gathered
  // into one error in the order of the link items.
  const qz::LinkItemCheck missing = qz::CheckLinkItems(
      {{"L1", 1.1, -0.5, 0.2}, {"X9", 1.0, 0.0, 0.2}, {"l2", 0.9, 0.3, 0.15}}, oldForm);
  // The old form may be a file or items given to the R package: the wording fits both.
  EXPECT_EQ(missing.error, "the old form lacks these link items: X9, l2");

  // Only b of L2 differs, 0.31 against 0.3 in the old form. That leaves the error empty and gives
  // one warning, with the old form's numbers first; L1 agrees and adds none.
  const qz::LinkItemCheck differ =
      qz::CheckLinkItems({{"L1", 1.1, -0.5, 0.2}, {"L2", 0.9, 0.31, 0.15}}, oldForm);
  EXPECT_EQ(differ.error, "");
  ASSERT_EQ(differ.warnings.size(), 1u);
  EXPECT_EQ(differ.warnings[0],
            "link item L2 has other parameters in the old form (a, b, c = 0.9, 0.3, 0.15) than "
            "among the link items (0.9, 0.31, 0.15)");

  // Within the agreement tolerance the two are one item.
  const qz::LinkItemCheck close = qz::CheckLinkItems({{"L1", 1.1 + 1e-8, -0.5, 0.2}}, oldForm);
  EXPECT_TRUE(close.warnings.empty());
}

TEST(CheckLinkItems, WarnsOnceOfEachNameSeveralOldItemsHave) {
  // L1 appears three times and U1 twice, yet each gives one warning. U1 is reported although it is
  // no link item and its two entries are identical: the repeated name alone is enough.
  const std::vector<qz::Item> oldForm = {{"L1", 1.1, -0.5, 0.2}, {"U1", 1.4, 1.0, 0.2},
                                         {"L1", 0.7, 0.9, 0.1},  {"U1", 1.4, 1.0, 0.2},
                                         {"L1", 1.0, 0.0, 0.2},  {"U2", 0.8, 0.1, 0.2}};
  // The first L1 is matched: its parameters are the link section's, so no warning of those.
  const qz::LinkItemCheck check = qz::CheckLinkItems({{"L1", 1.1, -0.5, 0.2}}, oldForm);
  EXPECT_EQ(check.error, "");
  ASSERT_EQ(check.warnings.size(), 2u);
  EXPECT_EQ(check.warnings[0].rfind("the old form has more than one item named L1:", 0), 0u)
      << check.warnings[0];
  EXPECT_NE(check.warnings[1].find("more than one item named U1:"), std::string::npos);
}

}  // namespace
