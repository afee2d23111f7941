// The 3PL response prob3P and the carrying of item parameters between scales by TransItemParam.
#include "Numeric/IRT_scaling/scaleAux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The usual form of the 3PL curve, c + (1 - c) / (1 + exp(-1.7 a (theta - b))), written
// independently of the folded exponent (b - theta) * (1.7 a) that prob3P uses.
double Logistic3P(double theta, double a, double b, double c) {
  return c + (1.0 - c) / (1.0 + std::exp(-1.7 * a * (theta - b)));
}

TEST(scaleAux, Prob3PAtTheDifficultyIsHalfWayBetweenCAndOne) {
  // z = 0 exactly, so e = 1 and the result is c + (1 - c) / 2: exactly 0.5 for c = 0, and within
  // two roundings of (1 + c) / 2 otherwise.
  EXPECT_EQ(prob3P(0.35, 1.3, 0.35, 0.0), 0.5);
  EXPECT_EQ(prob3P(-1.2, 0.7, -1.2, 0.0), 0.5);
  EXPECT_NEAR(prob3P(0.35, 1.3, 0.35, 0.2), 0.6, 2 * kEps);
  EXPECT_NEAR(prob3P(-2.0, 2.4, -2.0, 0.25), 0.625, 2 * kEps);
}

TEST(scaleAux, Prob3PWithZeroDiscriminationIsFlat) {
  for (double theta : {-6.0, -1.5, 0.0, 0.4, 3.3}) {
    EXPECT_EQ(prob3P(theta, 0.0, 0.8, 0.0), 0.5) << "theta " << theta;
    EXPECT_NEAR(prob3P(theta, 0.0, 0.8, 0.2), 0.6, 2 * kEps) << "theta " << theta;
  }
}

TEST(scaleAux, Prob3PMatchesTheLogisticCurve) {
  // The worked value: a = 1, b = 0, c = 0.2, theta = 1 gives 0.2 + 0.8 / (1 + exp(-1.7)),
  // 0.876428 by hand.
  EXPECT_NEAR(prob3P(1.0, 1.0, 0.0, 0.2), 0.876428, 5e-6);
  // Against the unfolded formula: the two exponents differ by a few roundings of a number below
  // 10 in magnitude, and dP/dz is at most 1/4, so the results agree to well under 1e-14.
  struct Case {
    double theta, a, b, c;
  };
  const Case cases[] = {{1.0, 1.0, 0.0, 0.2},
                        {-0.73, 1.45, 0.3, 0.17},
                        {2.385, 0.62, -1.1, 0.0},
                        {-2.9, 1.9, -1.6, 0.25},
                        {0.05, 0.85, 1.4, 0.12}};
  for (const Case& k : cases) {
    EXPECT_NEAR(prob3P(k.theta, k.a, k.b, k.c), Logistic3P(k.theta, k.a, k.b, k.c), 1e-14)
        << "theta " << k.theta << " a " << k.a << " b " << k.b << " c " << k.c;
  }
}

TEST(scaleAux, Prob3PRisesFromCTowardsOne) {
  const double a = 1.2, b = 0.4, c = 0.2;
  double previous = prob3P(-8.0, a, b, c);
  EXPECT_GT(previous, c);
  for (double theta = -7.5; theta <= 8.0; theta += 0.5) {
    const double p = prob3P(theta, a, b, c);
    EXPECT_GT(p, previous) << "theta " << theta;
    EXPECT_LT(p, 1.0) << "theta " << theta;
    previous = p;
  }
  // Far in the upper tail e is below 1e-30 and 1 + e rounds to 1: c + (1 - c) is 1 up to one
  // rounding.
  EXPECT_NEAR(prob3P(40.0, a, b, c), 1.0, kEps);
  // Far in the lower tail (1 - c) / (1 + e) is below 1e-28, under half an ulp of c: exactly c.
  EXPECT_EQ(prob3P(-40.0, a, b, c), c);
}

TEST(scaleAux, Prob3PGivesCWhenTheExponentialOverflows) {
  // (b - theta) * 1.7 * a = 1700 and 2125: exp overflows to infinity, the term (1 - c) / inf
  // vanishes, and the result is c, not a not-a-number.
  EXPECT_EQ(prob3P(-1000.0, 1.0, 0.0, 0.2), 0.2);
  EXPECT_EQ(prob3P(-20.0, 50.0, 5.0, 0.15), 0.15);
  EXPECT_EQ(prob3P(-20.0, 50.0, 5.0, 0.0), 0.0);
}

TEST(scaleAux, Prob3PIsInvariantUnderTransformedParameters) {
  // prob3P(A theta + B, a / A, A b + B, c) = prob3P(theta, a, b, c) for any non-zero slope A. The
  // transformed exponent carries a few relative roundings of |z| <= 10, and dP/dz <= 1/4.
  struct Case {
    double slope, intercept;
  };
  const Case coefficients[] = {{2.0, 1.0}, {0.8, -0.3}, {1.37, 0.45}, {-1.5, 0.2}};
  const double a[] = {1.0, 1.45, 0.62, 1.9};
  const double b[] = {0.0, 0.3, -1.1, -1.6};
  const double c[] = {0.2, 0.17, 0.0, 0.25};
  double an[4], bn[4], cn[4];
  for (const Case& k : coefficients) {
    const double transCoef[2] = {k.intercept, k.slope};
    TransItemParam(4, transCoef, a, b, c, an, bn, cn);
    for (int i = 0; i < 4; ++i) {
      for (double theta : {-2.5, -0.4, 0.0, 1.3, 2.9}) {
        EXPECT_NEAR(prob3P(k.slope * theta + k.intercept, an[i], bn[i], cn[i]),
                    prob3P(theta, a[i], b[i], c[i]), 1e-14)
            << "slope " << k.slope << " intercept " << k.intercept << " item " << i << " theta "
            << theta;
      }
    }
  }
}

TEST(scaleAux, TransItemParamReadsInterceptFirstAndSlopeSecond) {
  // (1, 2) turns (1, 0, 0.2) into (1 / 2, 2 * 0 + 1, 0.2) = (0.5, 1, 0.2), all exact.
  const double transCoef[2] = {1.0, 2.0};
  const double ao[] = {1.0}, bo[] = {0.0}, co[] = {0.2};
  double an[] = {-9.0}, bn[] = {-9.0}, cn[] = {-9.0};
  TransItemParam(1, transCoef, ao, bo, co, an, bn, cn);
  EXPECT_EQ(an[0], 0.5);
  EXPECT_EQ(bn[0], 1.0);
  EXPECT_EQ(cn[0], 0.2);
}

TEST(scaleAux, TransItemParamCarriesEveryItemAndNoMore) {
  // Slope 0.5 and intercept -0.25: a / 0.5 = 2a and 0.5 b are exact, so the only rounding is the
  // addition of the intercept. The output columns are one element longer than nItems: that
  // element must keep its sentinel.
  const double transCoef[2] = {-0.25, 0.5};
  const double ao[] = {1.2, 0.95, 1.4, 7.0};
  const double bo[] = {-0.8, 0.1, 0.65, 7.0};
  const double co[] = {0.2, 0.18, 0.22, 7.0};
  const double expectedA[] = {2.4, 1.9, 2.8};
  const double expectedB[] = {-0.65, -0.2, 0.075};
  std::vector<double> an(4, -9.0), bn(4, -9.0), cn(4, -9.0);
  TransItemParam(3, transCoef, ao, bo, co, an.data(), bn.data(), cn.data());
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(an[i], expectedA[i]) << "item " << i;
    EXPECT_DOUBLE_EQ(bn[i], expectedB[i]) << "item " << i;
    EXPECT_EQ(cn[i], co[i]) << "item " << i;
  }
  EXPECT_EQ(an[3], -9.0);
  EXPECT_EQ(bn[3], -9.0);
  EXPECT_EQ(cn[3], -9.0);
}

TEST(scaleAux, TransItemParamWithNoItemsWritesNothing) {
  const double transCoef[2] = {0.3, 1.2};
  const double ao[] = {1.0}, bo[] = {0.5}, co[] = {0.2};
  double an[] = {-9.0}, bn[] = {-9.0}, cn[] = {-9.0};
  TransItemParam(0, transCoef, ao, bo, co, an, bn, cn);
  EXPECT_EQ(an[0], -9.0);
  EXPECT_EQ(bn[0], -9.0);
  EXPECT_EQ(cn[0], -9.0);
}

TEST(scaleAux, TransItemParamWithZeroSlopeGivesInfiniteDiscriminations) {
  const double transCoef[2] = {0.7, 0.0};
  const double ao[] = {1.3, 0.0}, bo[] = {-0.4, 2.0}, co[] = {0.2, 0.1};
  double an[2], bn[2], cn[2];
  TransItemParam(2, transCoef, ao, bo, co, an, bn, cn);
  EXPECT_EQ(an[0], kInf);
  EXPECT_TRUE(std::isnan(an[1]));  // 0 / 0
  EXPECT_EQ(bn[0], 0.7);
  EXPECT_EQ(bn[1], 0.7);
}

TEST(scaleAux, DerivativeFactorVanishesOnlyWhereItsSquareOverflows) {
  // e / (1 + e)^2 is 0 to double precision once (1 + e)^2 overflows, that is for e above about
  // 1.34e154 (the square root of the largest double), and for an infinite e.
  EXPECT_TRUE(derivativeFactorVanishes(kInf));
  EXPECT_TRUE(derivativeFactorVanishes(std::numeric_limits<double>::max()));
  EXPECT_TRUE(derivativeFactorVanishes(1e200));
  EXPECT_FALSE(derivativeFactorVanishes(1e100));
  EXPECT_FALSE(derivativeFactorVanishes(1.0));
  EXPECT_FALSE(derivativeFactorVanishes(0.25));
}

}  // namespace
