// The drift screen on forms that mix dichotomous, graded-response and partial-credit items: a
// graded-response item whose thresholds all moved by 1.0 is the one flagged and dropping it
// recovers the generating transformation; the statistics of every model against a hand
// computation from the models' textbook formulas (MixedFixtures.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "LinkFixtures.h"
#include "MixedFixtures.h"
#include "link/diagnostics/Drift.h"
#include "link/fit/Link.h"

namespace {

using qz::Method;

// These coefficients both generate the old form and serve as the target that the fit must find
// again once the drifted item is gone.
constexpr double kA = 1.12;
constexpr double kB = -0.31;
// Counted from 0, as are the indices the screen reports in its items and in its dropped list.
constexpr std::size_t kDriftedItem = 3;  // G4, a 4-category graded-response item

// TwelveMixedItems and their old-form parameters exactly carried by kA, kB, with the thresholds
// of G4 on the old form shifted by 1.0.
qz::LinkInput DriftedMixedInput() {
  const std::vector<qz::Item> items = qztest::TwelveMixedItems();
  std::vector<qz::Item> old;
  for (const qz::Item& item : items) old.push_back(qztest::PlainCarried(item, kA, kB));
  // The shift comes after carrying, so it is a full 1.0 on the old scale. Moving the thresholds
  // together keeps them in order, which a graded-response item needs.
  for (double& step : old[kDriftedItem].steps) step += 1.0;
  return qztest::InputOf(items, old, "mixed.csv");
}

// The indices come in the order of the round's items, and the result is empty when nothing is
// flagged.
std::vector<std::int32_t> Flagged(const qz::DriftRound& round) {
  std::vector<std::int32_t> flagged;
  for (const qz::ItemDrift& item : round.items) {
    if (item.flagged()) flagged.push_back(item.index);
  }
  return flagged;
}

TEST(MixedDrift, FlagsTheShiftedGradedItemAndDroppingItRecoversTheTransformation) {
  const qz::LinkInput input = DriftedMixedInput();
  const qz::Settings settings;
  // This link includes the drifted item; the screen starts from it and fits again after dropping.
  const qz::LinkResult full = qz::LinkForms(input, settings);
  for (Method method : {Method::stockingLord, Method::haebara}) {
    SCOPED_TRACE(static_cast<int>(method));
    qz::DriftOptions options;
    options.method = method;
    options.dropFlagged = true;
    const qz::DriftResult drift = qz::ScreenDrift(input, settings, full, options);
    ASSERT_TRUE(drift.ran);
    // The first round holds all twelve items and flags one; the second is the fit without it and
    // flags none, which ends the screen.
    ASSERT_EQ(drift.rounds.size(), 2u);
    const qz::DriftRound& first = drift.rounds.front();
    EXPECT_EQ(Flagged(first), std::vector<std::int32_t>{static_cast<std::int32_t>(kDriftedItem)});
    const qz::ItemDrift& drifted = first.items[kDriftedItem];
    EXPECT_TRUE(drifted.flaggedB);
    EXPECT_EQ(drifted.model, qz::ItemModel::grm);
    EXPECT_EQ(drifted.categories, 4);
    EXPECT_EQ(drift.dropped, std::vector<std::int32_t>{static_cast<std::int32_t>(kDriftedItem)});
    const qz::MethodResult& before = first.link.of(method);
    const qz::MethodResult& after = drift.rounds.back().link.of(method);
    // Without this the recovery below would prove little: the drift has to move the intercept by
    // at least twenty times the 1e-3 allowed after dropping.
    EXPECT_GT(std::fabs(before.intercept - kB), 0.02) << "the drift moved the fit";
    EXPECT_NEAR(after.slope, kA, 1e-3);
    EXPECT_NEAR(after.intercept, kB, 1e-3);
    EXPECT_TRUE(Flagged(drift.rounds.back()).empty());
  }
}

TEST(MixedDrift, StatisticsOfEveryModelMatchAHandComputation) {
  const qztest::MixedForms forms = qztest::NoisyMixedForms();
  const qz::LinkInput input = qztest::InputOf(forms.newCommon, forms.oldCommon);
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(input, settings);
  qz::DriftOptions options;
  options.method = Method::haebara;
  const qz::DriftResult drift = qz::ScreenDrift(input, settings, full, options);
  ASSERT_TRUE(drift.ran);
  // The hand computation carries the items with the coefficients of the same method that the
  // screen was given; another method's fit would shift each statistic.
  const qz::MethodResult& fit = full.of(Method::haebara);
  const qz::PointSet& points = fit.oldScale;
  ASSERT_FALSE(points.points.empty());
  for (std::size_t i = 0; i < input.linkItems.size(); ++i) {
    // Link items and new common items are paired by position, so the index i means the same item
    // in both lists and in the round.
    const qz::Item& old = input.linkItems[i];
    const qz::Item carried = qztest::PlainCarried(input.newCommon[i], fit.slope, fit.intercept);
    const qz::ItemDrift& item = drift.rounds[0].items[i];
    // the b-type values: one b, or every threshold or step
    std::vector<double> bOld = old.steps, bNew = carried.steps;
    if (bOld.empty()) {
      bOld = {old.b};
      bNew = {carried.b};
    }
    double d = 0.0, meanOld = 0.0, meanNew = 0.0;
    for (std::size_t j = 0; j < bOld.size(); ++j) {
      // Dividing inside the sum gives the mean difference, old minus carried. With three
      // thresholds that each moved by 1.0, d is 3 * (1.0 / 3) = 1.0.
      d += (bOld[j] - bNew[j]) / static_cast<double>(bOld.size());
      meanOld += bOld[j] / static_cast<double>(bOld.size());
      meanNew += bNew[j] / static_cast<double>(bNew.size());
    }
    EXPECT_NEAR(item.bDifference, d, 1e-12) << old.name;
    EXPECT_NEAR(item.oldMeanB, meanOld, 1e-12) << old.name;
    EXPECT_NEAR(item.carriedMeanB, meanNew, 1e-12) << old.name;
    // The ratio is old over carried, so equal slopes give 0 and a steeper old item gives a
    // positive value.
    EXPECT_NEAR(item.logARatio, std::log(old.a / carried.a), 1e-12) << old.name;
    // An item has one more category than it has b-type values: a single b gives 2 and three
    // thresholds give 4.
    EXPECT_EQ(item.categories, static_cast<std::int32_t>(bOld.size()) + 1);
    EXPECT_EQ(item.model, old.model);
    // RMSD of the expected-score curves over the top score k - 1
    long double squares = 0.0L, weights = 0.0L;
    for (std::size_t k = 0; k < points.points.size(); ++k) {
      const std::vector<long double> po = qztest::PlainCategories(old, points.points[k], 1.7);
      const std::vector<long double> pc = qztest::PlainCategories(carried, points.points[k], 1.7);
      long double gap = 0.0L;
      // The gap is the difference of two expected scores, each a sum of category number times
      // probability. Category 0 adds nothing.
      for (std::size_t j = 0; j < po.size(); ++j)
        gap += static_cast<long double>(j) * (po[j] - pc[j]);
      squares += points.weights[k] * gap * gap;
      weights += points.weights[k];
    }
    // Dividing by the sum of the weights makes the result independent of their scale. Dividing by
    // the top score, 1 for a dichotomous item and 3 for one with four categories, puts items of
    // different length on the same footing.
    const double rmsd = static_cast<double>(std::sqrt(squares / weights)) / bOld.size();
    EXPECT_NEAR(item.rmsd, rmsd, 1e-12) << old.name;
  }
}

}  // namespace
