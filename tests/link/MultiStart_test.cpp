// Multi-start: the starting points, agreement on well-behaved inputs, a warning where starts fail
// or find a lower criterion, and the same bits for every thread count.
#include "link/diagnostics/MultiStart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "LinkFixtures.h"
#include "link/fit/Link.h"
#include "link/input/ReadInput.h"

namespace {

using qz::Method;

TEST(SpreadStarts, AlternateCentresAroundTheMomentSolutions) {
  qz::LinkResult link;
  link.methods[2].status = link.methods[3].status = qz::MethodStatus::ran;
  link.methods[2].slope = 1.2;
  link.methods[2].intercept = -0.3;
  link.methods[3].slope = 0.9;
  link.methods[3].intercept = 0.4;
  const std::vector<qz::StartPoint> starts = qz::SpreadStarts(20, link);
  ASSERT_EQ(starts.size(), 20u);
  // k = 0: Mean/Mean, direction 0, ring 1
  EXPECT_NEAR(starts[0].slope, 1.2 * std::exp(0.25), 1e-15);
  EXPECT_NEAR(starts[0].intercept, -0.3, 1e-15);
  // k = 1: Mean/Sigma, direction 0
  EXPECT_NEAR(starts[1].slope, 0.9 * std::exp(0.25), 1e-15);
  EXPECT_NEAR(starts[1].intercept, 0.4, 1e-15);
  // k = 4: Mean/Mean, direction 2 (90 degrees): slope unchanged, intercept + 0.5
  EXPECT_NEAR(starts[4].slope, 1.2, 1e-15);
  EXPECT_NEAR(starts[4].intercept, 0.2, 1e-15);
  // k = 16: Mean/Mean, direction 0, ring 2
  EXPECT_NEAR(starts[16].slope, 1.2 * std::exp(0.5), 1e-14);
  // k = 9: Mean/Sigma, direction 4 (180 degrees)
  EXPECT_NEAR(starts[9].slope, 0.9 * std::exp(-0.25), 1e-15);
  EXPECT_NEAR(starts[9].intercept, 0.4, 1e-15);
  // without Mean/Sigma every start centres on Mean/Mean
  link.methods[3].status = qz::MethodStatus::failed;
  EXPECT_NEAR(qz::SpreadStarts(2, link)[1].slope, 1.2 * std::exp(0.25), 1e-15);
}

TEST(CheckStarts, AgreeOnWellBehavedInputs) {
  for (const qz::LinkInput& input : {qztest::NoisyInput(), qztest::ExactInput()}) {
    const qz::Settings settings;
    const qz::LinkResult full = qz::LinkForms(input, settings);
    const qz::MultiStartResult starts = qz::CheckStarts(input, settings, full, 12, 4);
    EXPECT_EQ(starts.starts, 12);
    for (int m = 0; m < 2; ++m) {
      const qz::MethodStarts& method = starts.methods[m];
      ASSERT_TRUE(method.checked) << m;
      ASSERT_EQ(method.fits.size(), 12u);
      EXPECT_TRUE(method.allAgree) << m;
      EXPECT_FALSE(method.warns());
      EXPECT_EQ(method.failedStarts, 0);
      EXPECT_EQ(method.classicCriterion, full.methods[m].criterion);
      EXPECT_LE(method.lowestCriterion, method.classicCriterion);
      ASSERT_EQ(method.classicRefit.status, qz::MethodStatus::ran);
      for (const qz::StartFit& fit : method.fits) {
        EXPECT_NEAR(fit.slope, method.classicRefit.slope, qz::kSameSolutionTolerance);
        EXPECT_NEAR(fit.intercept, method.classicRefit.intercept, qz::kSameSolutionTolerance);
      }
    }
  }
}

// Items exactly related by A0, B0 put the criteria's minimum (zero) at A0, B0: the polished fits
// from every start reach it to rounding, where the classic fit stops within a few 1e-6.
TEST(CheckStarts, PolishedFitsReachTheExactMinimum) {
  const qz::LinkInput input = qztest::ExactInput();
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(input, settings);
  const qz::MultiStartResult starts = qz::CheckStarts(input, settings, full, 8, 2);
  for (int m = 0; m < 2; ++m) {
    const qz::MethodStarts& method = starts.methods[m];
    EXPECT_NEAR(method.classicRefit.slope, qztest::kA0, 1e-9) << m;
    EXPECT_NEAR(method.classicRefit.intercept, qztest::kB0, 1e-9) << m;
    for (const qz::StartFit& fit : method.fits) {
      EXPECT_NEAR(fit.slope, qztest::kA0, 1e-9) << m;
      EXPECT_NEAR(fit.intercept, qztest::kB0, 1e-9) << m;
    }
  }
}

// The shipped example, whose fits of one minimum from these starts end up to a few 1e-6 apart
// unpolished: polished, every start agrees within 1e-6, and the reported solution is the classic.
TEST(CheckStarts, AgreeWithin1e6WhereTheUnpolishedFitsDoNot) {
  qz::LinkInput input;
  std::FILE* stream = std::fopen(QZ_SOURCE_DIR "/examples/forms_full.txt", "r");
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(qz::ReadLinkInput(stream, "forms_full.txt", input).ok);
  std::fclose(stream);
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(input, settings);
  const qz::MultiStartResult starts = qz::CheckStarts(input, settings, full, 8, 4);
  const std::vector<qz::StartPoint> points = qz::SpreadStarts(8, full);
  for (int m = 0; m < 2; ++m) {
    const qz::MethodStarts& method = starts.methods[m];
    EXPECT_TRUE(method.allAgree) << m;
    EXPECT_FALSE(method.warns()) << m;
    double widestUnpolished = 0.0;
    for (const qz::StartPoint& point : points) {
      const qz::MethodResult unpolished =
          qz::FitCurveMethod(input, settings, static_cast<Method>(m), point.slope, point.intercept);
      widestUnpolished =
          std::max(widestUnpolished, std::fabs(unpolished.slope - full.methods[m].slope));
    }
    EXPECT_GT(widestUnpolished, qz::kSameSolutionTolerance) << "the check needs the polish, " << m;
  }
}

// Two items whose difficulty and discrimination swap between the forms: the Haebara criterion
// has several minima, and some starts end in the minimiser's fatal report.
qz::LinkInput SwappedItems() {
  const std::vector<qz::Item> newForm = {{"P", 2.5, -2.0, 0.25}, {"Q", 0.3, 2.5, 0.0}};
  const std::vector<qz::Item> oldForm = {{"P", 0.3, 2.0, 0.0}, {"Q", 2.5, -2.5, 0.25}};
  return qztest::InputOf(newForm, oldForm);
}

TEST(CheckStarts, WarnsNamingTheMethodWhenAStartGoesLowerOrFails) {
  const qz::LinkInput input = SwappedItems();
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(input, settings);
  const qz::MultiStartResult starts = qz::CheckStarts(input, settings, full, 16, 4);
  const qz::MethodStarts& haebara = starts.methods[1];
  ASSERT_TRUE(haebara.checked);
  EXPECT_FALSE(haebara.allAgree);
  EXPECT_LT(haebara.lowestCriterion, haebara.classicCriterion - 0.01);
  EXPECT_TRUE(haebara.warns());
  EXPECT_GT(haebara.failedStarts, 0);
  ASSERT_GE(haebara.lowestStart, 0);
  EXPECT_EQ(haebara.fits[haebara.lowestStart].criterion, haebara.lowestCriterion);
  // a start that went lower is marked, and the lowest is the smallest of the successful fits
  double lowest = haebara.classicCriterion;
  bool marked = false;
  std::int32_t failed = 0;
  for (const qz::StartFit& fit : haebara.fits) {
    if (fit.status == qz::MethodStatus::ran) lowest = std::min(lowest, fit.criterion);
    marked = marked || fit.lowerCriterion;
    if (fit.status == qz::MethodStatus::failed) {
      EXPECT_FALSE(fit.reason.empty());
      ++failed;
    }
  }
  EXPECT_TRUE(marked);
  EXPECT_EQ(haebara.lowestCriterion, lowest);
  EXPECT_EQ(haebara.failedStarts, failed);
  // the reported solution stays the classic start's
  EXPECT_EQ(full.methods[1].slope, qz::LinkForms(input, settings).methods[1].slope);
}

TEST(CheckStarts, NothingToCheckWithoutStartsOrWithoutTheMethod) {
  const qz::LinkInput input = qztest::NoisyInput();
  const qz::Settings settings;
  qz::LinkResult full = qz::LinkForms(input, settings);
  EXPECT_FALSE(qz::CheckStarts(input, settings, full, 0, 2).methods[0].checked);
  full.methods[0].status = qz::MethodStatus::notRun;
  const qz::MultiStartResult starts = qz::CheckStarts(input, settings, full, 3, 2);
  EXPECT_FALSE(starts.methods[0].checked);
  EXPECT_TRUE(starts.methods[1].checked);
}

TEST(CheckStarts, SameBitsForOneTwoAndEightThreads) {
  const qz::LinkInput input = SwappedItems();
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(input, settings);
  const qz::MultiStartResult serial = qz::CheckStarts(input, settings, full, 10, 1);
  for (int jobs : {2, 8}) {
    const qz::MultiStartResult parallel = qz::CheckStarts(input, settings, full, 10, jobs);
    for (int m = 0; m < 2; ++m) {
      ASSERT_EQ(parallel.methods[m].fits.size(), serial.methods[m].fits.size());
      for (std::size_t k = 0; k < serial.methods[m].fits.size(); ++k) {
        EXPECT_EQ(parallel.methods[m].fits[k].slope, serial.methods[m].fits[k].slope);
        EXPECT_EQ(parallel.methods[m].fits[k].intercept, serial.methods[m].fits[k].intercept);
        EXPECT_EQ(parallel.methods[m].fits[k].criterion, serial.methods[m].fits[k].criterion);
      }
      EXPECT_EQ(parallel.methods[m].lowestStart, serial.methods[m].lowestStart);
      EXPECT_EQ(parallel.methods[m].failedStarts, serial.methods[m].failedStarts);
    }
  }
}

}  // namespace
