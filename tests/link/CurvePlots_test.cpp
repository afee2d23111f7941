// The plotted test characteristic curves against a plain sum of 3PL probabilities.
#include "link/CurvePlots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "LinkFixtures.h"

namespace {

double Plain3pl(double t, double a, double b, double c, double D) {
  return c + (1 - c) / (1 + std::exp(-D * a * (t - b)));
}

TEST(TestCurvesOnOldScale, OldFormAndEachMethodThatRan) {
  const qz::LinkInput input = qztest::NoisyInput();
  qz::LinkResult link;
  link.settings.D = 1.702;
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
  EXPECT_NEAR(plot.theta[50], 1.0, 1e-15);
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
      carried += Plain3pl(t, n.a / 0.95, 0.95 * n.b + 0.2, n.c, 1.702);
    }
    EXPECT_NEAR(plot.oldForm[k], old, 1e-12) << k;
    EXPECT_NEAR(plot.carried[1].values[k], carried, 1e-12) << k;
  }
}

}  // namespace
