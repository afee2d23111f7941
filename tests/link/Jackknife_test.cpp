// The jackknife against a plain recomputation from leave-one-out LinkForms calls, exact items,
// too few items, failing replicates and thread counts.
#include "link/diagnostics/Jackknife.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "LinkFixtures.h"
#include "TestSupport.h"
#include "link/fit/Link.h"

namespace {

using qz::Method;
using qz::MethodStatus;

// The common items of `input` but item `leftOut`, by a plain loop.
qz::LinkInput LeaveOut(const qz::LinkInput& input, std::size_t leftOut) {
  // The copy keeps the new form's items and the ability sections. The two common lists are rebuilt
  // together and in their old order, so that each pair stays matched and sums run over the items
  // in the same sequence as in the input.
  qz::LinkInput subset = input;
  subset.linkItems.clear();
  subset.newCommon.clear();
  for (std::size_t i = 0; i < input.linkItems.size(); ++i) {
    if (i == leftOut) continue;
    subset.linkItems.push_back(input.linkItems[i]);
    subset.newCommon.push_back(input.newCommon[i]);
  }
  return subset;
}

TEST(Jackknife, EqualsAPlainRecomputationFromLeaveOneOutFits) {
  const qz::LinkInput input = qztest::NoisyInput();
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(input, settings);
  // Three threads share the replicates here, while the expected fits below are run one after
  // another.
  const qz::JackknifeResult jackknife = qz::Jackknife(input, settings, full, 3);
  ASSERT_TRUE(jackknife.available);
  ASSERT_EQ(jackknife.replicates.size(), input.linkItems.size());
  for (int m = 0; m < qz::kMethodCount; ++m) {
    // The comparison needs every method to have run on the full input, since a method that did not
    // run gets no estimate.
    ASSERT_EQ(full.methods[m].status, MethodStatus::ran) << m;
    std::vector<double> slopes, intercepts;
    for (std::size_t i = 0; i < input.linkItems.size(); ++i) {
      const qz::LinkResult fit = qz::LinkForms(LeaveOut(input, i), settings);
      slopes.push_back(fit.methods[m].slope);
      intercepts.push_back(fit.methods[m].intercept);
      // A replicate must be the very fit LinkForms gives without item i, so no tolerance is
      // allowed.
      EXPECT_EQ(jackknife.replicates[i].fits[m].slope, fit.methods[m].slope);
      EXPECT_EQ(jackknife.replicates[i].leftOut, static_cast<std::int32_t>(i));
      EXPECT_EQ(jackknife.replicates[i].itemName, input.linkItems[i].name);
    }
    const qz::JackknifeEstimate& estimate = jackknife.estimates[m];
    ASSERT_TRUE(estimate.computed) << m;
    EXPECT_EQ(estimate.used, 8);
    EXPECT_EQ(estimate.failed, 0);
    // The standard error is a sum over the replicates, and two ways of adding it up may differ in
    // the last bits, hence the small tolerance that the replicates themselves do not get.
    EXPECT_NEAR(estimate.slopeSe, qztest::PlainJackknifeSe(slopes), 1e-14) << m;
    EXPECT_NEAR(estimate.interceptSe, qztest::PlainJackknifeSe(intercepts), 1e-14) << m;
    // Without this bound, two standard errors that were both wrongly near zero would agree and
    // pass.
    EXPECT_GT(estimate.slopeSe, 1e-4) << "noisy items give a visible spread, method " << m;
  }
}

// When the forms are exactly related, leaving out any item leaves the same transformation. The
// replicates then coincide, their spread is zero and their mean is the generating pair.
TEST(Jackknife, IsZeroForItemsExactlyRelated) {
  const qz::LinkInput input = qztest::ExactInput();
  const qz::Settings settings;
  const qz::JackknifeResult jackknife =
      qz::Jackknife(input, settings, qz::LinkForms(input, settings), 2);
  for (int m = 0; m < qz::kMethodCount; ++m) {
    // The moment methods are closed forms: zero to rounding. The curve fits stop once a step is
    // below 6e-6 of the coefficient, so each replicate lands within about that of A0, B0.
    const bool curve =
        m == static_cast<int>(Method::stockingLord) || m == static_cast<int>(Method::haebara);
    const double zero = curve ? 1e-6 : 1e-13;
    ASSERT_TRUE(jackknife.estimates[m].computed) << m;
    EXPECT_LT(jackknife.estimates[m].slopeSe, zero) << m;
    EXPECT_LT(jackknife.estimates[m].interceptSe, zero) << m;
    EXPECT_NEAR(jackknife.estimates[m].slopeMean, qztest::kA0, zero) << m;
    EXPECT_NEAR(jackknife.estimates[m].interceptMean, qztest::kB0, zero) << m;
  }
}

TEST(Jackknife, NeedsThreeCommonItems) {
  // The two items are exactly related by 1.2 and 0.1, so the link itself has an answer and it is
  // the number of items that stops the jackknife.
  std::vector<qz::Item> two = qztest::EightNewItems();
  two.resize(2);
  const qz::LinkInput input = qztest::InputOf(two, qztest::ExactlyCarried(two, 1.2, 0.1));
  const qz::Settings settings;
  const qz::JackknifeResult jackknife =
      qz::Jackknife(input, settings, qz::LinkForms(input, settings), 1);
  EXPECT_FALSE(jackknife.available);
  EXPECT_NE(jackknife.reason.find("at least 3"), std::string::npos);
  EXPECT_TRUE(jackknife.replicates.empty());
}

TEST(Jackknife, AFailingReplicateIsReportedAndLeftOut) {
  const qz::LinkInput input = qztest::InputWithAFailingMeanSigmaReplicate();
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(input, settings);
  ASSERT_EQ(full.methods[3].status, MethodStatus::ran);
  const qz::JackknifeResult jackknife = qz::Jackknife(input, settings, full, 2);
  // Index 2 is the replicate without E3. The b values left on the new form are 0.5, 0.5 and 0.5,
  // so Mean/Sigma would divide by a standard deviation of 0.
  const qz::ReplicateFit& bad = jackknife.replicates[2].fits[static_cast<int>(Method::meanSigma)];
  EXPECT_EQ(bad.status, MethodStatus::failed);
  EXPECT_FALSE(bad.reason.empty());
  const qz::JackknifeEstimate& estimate = jackknife.estimates[static_cast<int>(Method::meanSigma)];
  EXPECT_TRUE(estimate.computed);
  // Four items give four replicates, of which one failed. The estimate is still computed from the
  // other three.
  EXPECT_EQ(estimate.used, 3);
  EXPECT_EQ(estimate.failed, 1);
  std::vector<double> slopes;
  // The expected error is taken from the three surviving slopes alone, so the count in the
  // jackknife formula is the 3 used and not the 4 items.
  for (std::size_t i : {0u, 1u, 3u}) {
    slopes.push_back(jackknife.replicates[i].fits[static_cast<int>(Method::meanSigma)].slope);
  }
  EXPECT_NEAR(estimate.slopeSe, qztest::PlainJackknifeSe(slopes), 1e-14);
}

TEST(Jackknife, MethodsThatDidNotRunGetNoEstimate) {
  const qz::LinkInput input = qztest::NoisyInput();
  const qz::Settings settings;
  qz::LinkResult full = qz::LinkForms(input, settings);
  // The status is changed by hand on an input that Haebara can fit. The jackknife must therefore
  // take the methods to repeat from the full result it is given and not find them out again from
  // the input.
  full.of(Method::haebara).status = MethodStatus::notRun;
  const qz::JackknifeResult jackknife = qz::Jackknife(input, settings, full, 2);
  EXPECT_FALSE(jackknife.estimates[static_cast<int>(Method::haebara)].computed);
  EXPECT_EQ(jackknife.replicates[0].fits[static_cast<int>(Method::haebara)].status,
            MethodStatus::notRun);
  EXPECT_TRUE(jackknife.estimates[static_cast<int>(Method::stockingLord)].computed);
}

TEST(Jackknife, SameBitsForOneTwoAndEightThreads) {
  const qz::LinkInput input = qztest::NoisyInput();
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(input, settings);
  const qz::JackknifeResult serial = qz::Jackknife(input, settings, full, 1);
  // With eight items, 8 threads can take one replicate each and 2 threads must share them.
  for (int jobs : {2, 8}) {
    const qz::JackknifeResult parallel = qz::Jackknife(input, settings, full, jobs);
    for (std::size_t i = 0; i < serial.replicates.size(); ++i) {
      for (int m = 0; m < qz::kMethodCount; ++m) {
        // Exact equality means that a replicate does not depend on which thread ran it or on what
        // that thread ran before.
        EXPECT_EQ(parallel.replicates[i].fits[m].slope, serial.replicates[i].fits[m].slope);
        EXPECT_EQ(parallel.replicates[i].fits[m].intercept, serial.replicates[i].fits[m].intercept);
      }
    }
    for (int m = 0; m < qz::kMethodCount; ++m) {
      // A floating-point sum changes with the order of its terms, so equal standard errors require
      // the replicates to be combined in an order independent of which thread finishes first.
      EXPECT_EQ(parallel.estimates[m].slopeSe, serial.estimates[m].slopeSe) << jobs;
      EXPECT_EQ(parallel.estimates[m].interceptSe, serial.estimates[m].interceptSe) << jobs;
    }
  }
}

}  // namespace
