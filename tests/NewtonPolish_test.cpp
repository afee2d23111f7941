// Newton polishing against functions whose stationary point is known in closed form: a convex
// function with coupled coefficients, from near its minimum; a point far from it, a saddle and a
// non-finite gradient, which leave the point alone.
#include "Numeric/IRT_scaling/NewtonPolish.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kB = 0.385;  // the minimum of Coupled: p[1] = kB, p[2] = kA
constexpr double kA = 1.215;

// f = exp(u) - u + v^2 + v^4 + u v / 2 with u = p[1] - kB, v = p[2] - kA: convex near the
// minimum at u = v = 0 (Hessian [[1, 1/2], [1/2, 2]] there), not quadratic.
void CoupledGradient(const double p[], double g[]) {
  const double u = p[1] - kB;
  const double v = p[2] - kA;
  g[1] = std::exp(u) - 1.0 + 0.5 * v;
  g[2] = 2.0 * v + 4.0 * v * v * v + 0.5 * u;
}

// f = p1^2 - p2^2: a saddle at the origin.
void SaddleGradient(const double p[], double g[]) {
  g[1] = 2.0 * p[1];
  g[2] = -2.0 * p[2];
}

void NotFiniteGradient(const double[], double g[]) {
  g[1] = std::numeric_limits<double>::quiet_NaN();
  g[2] = 1.0;
}

struct PolishCase {
  double b, a;  // the start
};

TEST(NewtonPolish, ReachesTheMinimumFromAMinimisersEndPoint) {
  const PolishCase cases[] = {
      {kB + 3e-6, kA - 4e-6},  // where the quasi-Newton fits end
      {kB - 2e-6, kA + 5e-6},
      {kB + 4e-4, kA - 3e-4},  // the longest first step still taken
  };
  for (const PolishCase& c : cases) {
    double p[3] = {0.0, c.b, c.a};
    const std::int32_t steps = NewtonPolish(p, CoupledGradient);
    EXPECT_GE(steps, 1);
    EXPECT_LE(steps, kPolishMaxSteps);
    EXPECT_NEAR(p[1], kB, 1e-12) << c.b;
    EXPECT_NEAR(p[2], kA, 1e-12) << c.a;
  }
}

TEST(NewtonPolish, LeavesAFarPointASaddleAndANotFiniteGradientAlone) {
  double far[3] = {0.0, kB + 0.2, kA - 0.15};  // its first Newton step is longer than 1e-3
  EXPECT_EQ(NewtonPolish(far, CoupledGradient), 0);
  EXPECT_EQ(far[1], kB + 0.2);
  EXPECT_EQ(far[2], kA - 0.15);
  double saddle[3] = {0.0, 0.25, -0.5};
  EXPECT_EQ(NewtonPolish(saddle, SaddleGradient), 0);
  EXPECT_EQ(saddle[1], 0.25);
  EXPECT_EQ(saddle[2], -0.5);
  double nan[3] = {0.0, 1.0, 2.0};
  EXPECT_EQ(NewtonPolish(nan, NotFiniteGradient), 0);
  EXPECT_EQ(nan[1], 1.0);
  EXPECT_EQ(nan[2], 2.0);
}

TEST(NewtonPolish, TakesNoStepAtAnExactStationaryPoint) {
  double p[3] = {0.0, kB, kA};
  EXPECT_EQ(NewtonPolish(p, CoupledGradient), 0);
  EXPECT_EQ(p[1], kB);
  EXPECT_EQ(p[2], kA);
}

}  // namespace
