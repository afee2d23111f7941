// The drift screen: a constructed drifted item, re-linking without it, robust z and RMSD against a
// hand computation, the stopping rule and a method that did not run.
#include "link/diagnostics/Drift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "LinkFixtures.h"
#include "TestSupport.h"
#include "link/fit/Link.h"

namespace {

using qz::Method;

constexpr std::size_t kDriftedItem = 0;

// The exact fixture with the old form's b of one item shifted by 1.0.
qz::LinkInput DriftedInput() {
  qz::LinkInput input = qztest::ExactInput();
  qztest::EditItems(input.linkItems,
                    [](std::vector<qz::Item>& items) { items[kDriftedItem].b += 1.0; });
  return input;
}

std::vector<std::size_t> FlaggedIndexes(const qz::DriftRound& round) {
  // Collects positions in the whole input, not places in the round, so results stay comparable
  // after items have been dropped.
  std::vector<std::size_t> flagged;
  for (const qz::ItemDrift& item : round.items) {
    if (item.flagged()) flagged.push_back(static_cast<std::size_t>(item.index));
  }
  return flagged;
}

TEST(Drift, FlagsTheShiftedItemAndOnlyThatOne) {
  const qz::LinkInput input = DriftedInput();
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(input, settings);
  for (Method method :
       {Method::stockingLord, Method::haebara, Method::meanMean, Method::meanSigma}) {
    qz::DriftOptions options;
    options.method = method;
    const qz::DriftResult drift = qz::ScreenDrift(input, settings, full, options);
    ASSERT_TRUE(drift.ran);
    // Dropping is off by default: the screen flags the item, keeps it and does not link again.
    ASSERT_EQ(drift.rounds.size(), 1u);
    EXPECT_EQ(FlaggedIndexes(drift.rounds[0]), std::vector<std::size_t>{kDriftedItem})
        << static_cast<int>(method);
    EXPECT_TRUE(drift.rounds[0].items[kDriftedItem].flaggedB);
    EXPECT_TRUE(drift.dropped.empty());
  }
}

TEST(Drift, DroppingTheFlaggedItemRecoversTheGeneratingTransformation) {
  const qz::LinkInput input = DriftedInput();
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(input, settings);
  for (Method method : {Method::stockingLord, Method::haebara}) {
    qz::DriftOptions options;
    options.method = method;
    options.dropFlagged = true;
    const qz::DriftResult drift = qz::ScreenDrift(input, settings, full, options);
    // The first round flags and drops the shifted item, the second links the seven others and
    // flags none, which ends the screen. An empty reason means it ended this way and was not cut
    // short.
    ASSERT_EQ(drift.rounds.size(), 2u) << static_cast<int>(method);
    EXPECT_TRUE(drift.reason.empty());
    EXPECT_EQ(drift.dropped, std::vector<std::int32_t>{0});
    const qz::MethodResult& before = drift.rounds.front().link.of(method);
    const qz::MethodResult& after = drift.rounds.back().link.of(method);
    // Guards the test itself: had the shift not moved the first fit, recovering the generating
    // values afterwards would prove nothing.
    EXPECT_GT(std::fabs(before.intercept - qztest::kB0), 0.05) << "the drift moved the fit";
    EXPECT_NEAR(after.slope, qztest::kA0, 1e-3);
    EXPECT_NEAR(after.intercept, qztest::kB0, 1e-3);
    EXPECT_EQ(drift.rounds.back().items.size(), 7u);
    EXPECT_TRUE(FlaggedIndexes(drift.rounds.back()).empty());
    // Item 0 is gone, so the first entry of the second round is item 1; the index does not restart
    // at 0.
    EXPECT_EQ(drift.rounds.back().items.front().index, 1) << "indexes into the whole input";
  }
}

TEST(Drift, FlagsByCurveDistanceAlone) {
  const qz::LinkInput input = DriftedInput();
  const qz::Settings settings;
  qz::DriftOptions options;
  // Puts the robust z out of reach, so a flag can only come from the RMSD between the two curves.
  options.zLimit = 1e9;
  const qz::DriftResult drift =
      qz::ScreenDrift(input, settings, qz::LinkForms(input, settings), options);
  const qz::ItemDrift& item = drift.rounds[0].items[kDriftedItem];
  EXPECT_FALSE(item.flaggedB);
  EXPECT_TRUE(item.flaggedRmsd);
  EXPECT_EQ(FlaggedIndexes(drift.rounds[0]), std::vector<std::size_t>{kDriftedItem});
}

// Robust z of eight values worked out by position: sorted x0..x7, the median (x3 + x4) / 2,
// Q1 at h = 1.75 and Q3 at h = 5.25.
std::vector<double> HandRobustZ(const std::vector<double>& values) {
  std::vector<double> x = values;
  std::sort(x.begin(), x.end());
  const double median = (x[3] + x[4]) / 2.0;
  // The quartiles lie at h = (8 - 1) * 0.25 = 1.75 and (8 - 1) * 0.75 = 5.25, counted from 0, and
  // are interpolated between neighbours. The fixed positions hold for eight values only.
  const double q1 = x[1] + 0.75 * (x[2] - x[1]);
  const double q3 = x[5] + 0.25 * (x[6] - x[5]);
  std::vector<double> z;
  // For normal data 0.74 times the interquartile range is close to the standard deviation, so z
  // reads like an ordinary standard score that a single outlier hardly moves.
  for (double v : values) z.push_back((v - median) / (0.74 * (q3 - q1)));
  return z;
}

TEST(Drift, StatisticsMatchAHandComputation) {
  const qz::LinkInput input = qztest::NoisyInput();
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(input, settings);
  qz::DriftOptions options;
  // Mean/Mean has a closed form, so the expected slope and intercept need no optimizer.
  options.method = Method::meanMean;
  const qz::DriftResult drift = qz::ScreenDrift(input, settings, full, options);
  // Mean/Mean by hand: slope = mean a_new / mean a_old, intercept = mean b_old - slope mean b_new.
  double aNew = 0, aOld = 0, bNew = 0, bOld = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    aNew += input.newCommon[i].a / 8;
    aOld += input.linkItems[i].a / 8;
    bNew += input.newCommon[i].b / 8;
    bOld += input.linkItems[i].b / 8;
  }
  const double slope = aNew / aOld;
  const double intercept = bOld - slope * bNew;
  std::vector<double> d, l;
  for (std::size_t i = 0; i < 8; ++i) {
    // The old b less the carried new b: positive when the item is harder on the old form than the
    // link predicts.
    d.push_back(input.linkItems[i].b - (slope * input.newCommon[i].b + intercept));
    // The logarithm is 0 when the carried a equals the old one, and halving or doubling a gives
    // the same size with opposite signs.
    l.push_back(std::log(input.linkItems[i].a / (input.newCommon[i].a / slope)));
  }
  const std::vector<double> dz = HandRobustZ(d);
  const std::vector<double> lz = HandRobustZ(l);
  // The moment methods' curve distances are taken over Stocking-Lord's old-scale points.
  const qz::PointSet& points = full.of(Method::stockingLord).oldScale;
  // Without points the sums below would be 0 / 0, and the comparison would mean nothing.
  ASSERT_FALSE(points.points.empty());
  for (std::size_t i = 0; i < 8; ++i) {
    const qz::ItemDrift& item = drift.rounds[0].items[i];
    EXPECT_NEAR(item.bDifference, d[i], 1e-12) << i;
    EXPECT_NEAR(item.bZ, dz[i], 1e-9) << i;
    EXPECT_NEAR(item.logARatio, l[i], 1e-12) << i;
    EXPECT_NEAR(item.aZ, lz[i], 1e-9) << i;
    double squares = 0.0, weights = 0.0;
    for (std::size_t k = 0; k < points.points.size(); ++k) {
      const double t = points.points[k];
      const qz::Item& o = input.linkItems[i];
      const double na = input.newCommon[i].a / slope;
      const double nb = slope * input.newCommon[i].b + intercept;
      const double po = o.c + (1 - o.c) / (1 + std::exp(-1.7 * o.a * (t - o.b)));
      const double pc =
          input.newCommon[i].c + (1 - input.newCommon[i].c) / (1 + std::exp(-1.7 * na * (t - nb)));
      // The squared gap between the old curve and the carried new curve, weighted by how much each
      // ability point counts.
      squares += points.weights[k] * (po - pc) * (po - pc);
      weights += points.weights[k];
    }
    // Dividing by the sum of the weights makes the result independent of whether they add up to 1.
    EXPECT_NEAR(item.rmsd, std::sqrt(squares / weights), 1e-12) << i;
    // The default limit is 1.645 on the absolute z, and a value equal to it is not flagged.
    EXPECT_EQ(item.flaggedB, std::fabs(dz[i]) > 1.645) << i;
  }
}

TEST(Drift, StopsBeforeFewerThanThreeItemsWouldRemain) {
  const qz::LinkInput input = qztest::NoisyInput();
  const qz::Settings settings;
  qz::DriftOptions options;
  // An absolute z is at least 0 and so exceeds -1. Dropping the eight flagged items would leave
  // none, so the screen keeps them, stays at one round and gives the reason.
  options.zLimit = -1.0;  // every item flagged
  options.dropFlagged = true;
  const qz::DriftResult drift =
      qz::ScreenDrift(input, settings, qz::LinkForms(input, settings), options);
  EXPECT_EQ(drift.rounds.size(), 1u);
  EXPECT_TRUE(drift.dropped.empty());
  EXPECT_NE(drift.reason.find("fewer than 3"), std::string::npos);
}

TEST(Drift, NeedsTheChosenMethodToHaveRun) {
  const qz::LinkInput input = qztest::NoisyInput();
  const qz::Settings settings;
  qz::LinkResult full = qz::LinkForms(input, settings);
  // The link itself succeeded; only the status is overwritten. The refusal must therefore come
  // from the status and not from unusable coefficients.
  full.of(Method::haebara).status = qz::MethodStatus::failed;
  qz::DriftOptions options;
  options.method = Method::haebara;
  const qz::DriftResult drift = qz::ScreenDrift(input, settings, full, options);
  EXPECT_FALSE(drift.ran);
  EXPECT_FALSE(drift.reason.empty());
  EXPECT_TRUE(drift.rounds.empty());
}

}  // namespace
