// The plotted test characteristic curves against a plain sum of 3PL probabilities.
#include "link/CurvePlots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "LinkFixtures.h"
#include "MixedFixtures.h"

namespace {

// The 3PL probability written out independently of the library, with the scaling constant D passed
// in because the two tests use different values.
double Plain3pl(double t, double a, double b, double c, double D) {
  return c + (1 - c) / (1 + std::exp(-D * a * (t - b)));
}

TEST(TestCurvesOnOldScale, OldFormAndEachMethodThatRan) {
  const qz::LinkInput input = qztest::NoisyInput();
  qz::LinkResult link;
  link.settings.D = 1.702;
  // A failed method and one that was not run both have to be left out, so two of the four entries
  // give curves, in the order of the entries.
  link.methods[0].status = qz::MethodStatus::failed;
  link.methods[1].status = qz::MethodStatus::notRun;
  link.methods[2].status = link.methods[3].status = qz::MethodStatus::ran;
  link.methods[2].method = qz::Method::meanMean;
  link.methods[2].slope = 1.1;
  link.methods[2].intercept = -0.3;
  link.methods[3].method = qz::Method::meanSigma;
  link.methods[3].slope = 0.95;
  link.methods[3].intercept = 0.2;
  const qz::TestCurvePlot plot = qz::TestCurvesOnOldScale(input, link);
  ASSERT_EQ(plot.theta.size(), 81u);
  EXPECT_EQ(plot.theta.front(), -4.0);
  EXPECT_NEAR(plot.theta.back(), 4.0, 1e-15);
  // The grid has 81 points in steps of 0.1 from -4, so index 50 is -4 + 5 = 1.
  EXPECT_NEAR(plot.theta[50], 1.0, 1e-15);
  // Eight items that score at most 1 each.
  EXPECT_EQ(plot.ceiling, 8.0);
  ASSERT_EQ(plot.carried.size(), 2u);
  EXPECT_EQ(plot.carried[0].method, qz::Method::meanMean);
  EXPECT_EQ(plot.carried[1].method, qz::Method::meanSigma);
  for (std::size_t k : {0u, 17u, 40u, 80u}) {
    const double t = plot.theta[k];
    double old = 0.0, carried = 0.0;
    for (std::size_t i = 0; i < 8; ++i) {
      const qz::Item& o = input.linkItems[i];
      const qz::Item& n = input.newCommon[i];
      old += Plain3pl(t, o.a, o.b, o.c, 1.702);
      // Carrying an item to the old scale divides a by the slope, maps b to slope * b + intercept
      // and leaves c alone. With slope 0.95 and intercept 0.2, b = 1 becomes 1.15.
      carried += Plain3pl(t, n.a / 0.95, 0.95 * n.b + 0.2, n.c, 1.702);
    }
    EXPECT_NEAR(plot.oldForm[k], old, 1e-12) << k;
    EXPECT_NEAR(plot.carried[1].values[k], carried, 1e-12) << k;
  }
}

// A mixed form's curves are expected-score curves, bounded by the common items' top score.
TEST(TestCurvesOnOldScale, MixedFormsPlotExpectedScores) {
  const std::vector<qz::Item> items = qztest::SevenMixedItems();
  // The same items stand on both forms, so the two curves differ only by the transformation. D is
  // left at its default in the link, and the plain sums below take it as 1.7.
  const qz::LinkInput input = qztest::InputOf(items, items);
  qz::LinkResult link;
  link.methods[2].status = qz::MethodStatus::ran;
  link.methods[2].method = qz::Method::meanMean;
  link.methods[2].slope = 1.2;
  link.methods[2].intercept = 0.1;
  const qz::TestCurvePlot plot = qz::TestCurvesOnOldScale(input, link);
  // 3PL, 2PL, 1PL and a 2-category GRM score 1 at most; a 4-category GRM 3, 5-category GPCM 4,
  // 3-category PCM 2.
  EXPECT_EQ(plot.ceiling, 13.0);
  ASSERT_EQ(plot.carried.size(), 1u);
  for (std::size_t k : {0u, 33u, 60u}) {
    const double t = plot.theta[k];
    // Summed in long double to keep the reference's own rounding well below the 1e-12 tolerance.
    long double old = 0.0L, carried = 0.0L;
    for (const qz::Item& item : items) {
      const std::vector<long double> p = qztest::PlainCategories(item, t, 1.7);
      const std::vector<long double> q =
          qztest::PlainCategories(qztest::PlainCarried(item, 1.2, 0.1), t, 1.7);
      // Category j is worth j points, so the sum is the expected score; category 0 adds nothing
      // and is skipped.
      for (std::size_t j = 1; j < p.size(); ++j) {
        old += j * p[j];
        carried += j * q[j];
      }
    }
    EXPECT_NEAR(plot.oldForm[k], static_cast<double>(old), 1e-12) << k;
    EXPECT_NEAR(plot.carried[0].values[k], static_cast<double>(carried), 1e-12) << k;
  }
}

}  // namespace
