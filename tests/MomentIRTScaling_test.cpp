// The moment methods: Mean/Mean (slope from the means of a) and Mean/Sigma (slope from the standard
// deviations of b), both putting the new form on the old form's scale.
#include "Numeric/IRT_scaling/MomentIRTScaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal as values, where every not-a-number matches every other (the sign of a NaN is not part of
// these formulas' contract) and infinities match by sign.
::testing::AssertionResult SameValue(double expected, double actual) {
  if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

// Worked example of three common items: new a = 1.0, 1.2, 0.8 and b = -0.5, 0.5, 1.5; old
// a = 0.5, 0.6, 0.4 and b = -2.0, 1.0, 4.0. Means: a 1.0 and 0.5, b 0.5 and 1.0 (all exact in
// binary); b standard deviations 1 and 3 with the n - 1 divisor.
TEST(MomentIRTScaling, MeanMeanGivesTheWorkedExample) {
  double slope = 99.0, intercept = 99.0;
  MeanMeanIRTScaling(1.0, 0.5, 0.5, 1.0, slope, intercept);
  // 1.0 / 0.5 and 1.0 - 2.0 * 0.5 are exact.
  EXPECT_EQ(slope, 2.0);
  EXPECT_EQ(intercept, 0.0);
}

TEST(MomentIRTScaling, MeanSigmaGivesTheWorkedExampleWithTheNm1Divisor) {
  double slope = 99.0, intercept = 99.0;
  MeanSigmaIRTScaling(0.5, 1.0, 1.0, 3.0, slope, intercept);
  // 3.0 / 1.0 and 1.0 - 3.0 * 0.5 are exact.
  EXPECT_EQ(slope, 3.0);
  EXPECT_EQ(intercept, -0.5);
}

TEST(MomentIRTScaling, MeanSigmaGivesTheWorkedExampleWithTheNDivisor) {
  // With the n divisor the b standard deviations are sqrt(2/3) and sqrt(6): their ratio is 3 up
  // to the roundings of two square roots, one division and the quotient (a few ulps of 3).
  double slope = 99.0, intercept = 99.0;
  MeanSigmaIRTScaling(0.5, 1.0, std::sqrt(2.0 / 3.0), std::sqrt(6.0), slope, intercept);
  EXPECT_NEAR(slope, 3.0, 8 * std::numeric_limits<double>::epsilon() * 3.0);
  EXPECT_NEAR(intercept, -0.5, 8 * std::numeric_limits<double>::epsilon() * 3.0);
}

TEST(MomentIRTScaling, MeanMeanDividesNewByOldAndUsesTheNewSlopeForTheIntercept) {
  // Asymmetric inputs, so a swapped argument or a slope inverted (old / new) shows: A = 2.385 /
  // 0.954 = 2.5 and B = 0.42 - 2.5 * (-0.36) = 1.32, each to a few ulps of the decimal inputs.
  double slope = 99.0, intercept = 99.0;
  MeanMeanIRTScaling(2.385, 0.954, -0.36, 0.42, slope, intercept);
  EXPECT_DOUBLE_EQ(slope, 2.5);
  EXPECT_DOUBLE_EQ(intercept, 1.32);
  // The intercept is computed from the slope just stored, not from a recomputed or rounded one.
  EXPECT_EQ(intercept, 0.42 - slope * -0.36);
}

TEST(MomentIRTScaling, MeanSigmaDividesOldSdByNewSdAndUsesTheNewSlopeForTheIntercept) {
  // Arguments: meanBNew, meanBOld, sdBNew, sdBOld. A = 1.59 / 0.636 = 2.5 and
  // B = -0.75 - 2.5 * 0.28 = -1.45, to a few ulps.
  double slope = 99.0, intercept = 99.0;
  MeanSigmaIRTScaling(0.28, -0.75, 0.636, 1.59, slope, intercept);
  EXPECT_DOUBLE_EQ(slope, 2.5);
  EXPECT_DOUBLE_EQ(intercept, -1.45);
  EXPECT_EQ(intercept, -0.75 - slope * 0.28);
}

struct DegenerateCase {
  const char* label;
  bool meanSigma;  // false: MeanMean(x1, x2, x3, x4); true: MeanSigma(x1, x2, x3, x4)
  double x1, x2, x3, x4;
  double slope, intercept;
};

// Zero denominators are left to floating point: inf * b and inf - inf or 0 / 0 follow IEEE rules.
const DegenerateCase kDegenerateCases[] = {
    // meanAOld = 0: slope +inf; intercept 1.0 - inf * 0.5 = -inf.
    {"old mean of a zero", false, 1.2, 0.0, 0.5, 1.0, kInf, -kInf},
    // negative new mean over a zero: -inf; intercept 1.0 - (-inf) * 0.5 = +inf.
    {"negative new mean of a over zero", false, -1.2, 0.0, 0.5, 1.0, -kInf, kInf},
    // 0 / 0: not-a-number, and so is the intercept.
    {"both means of a zero", false, 0.0, 0.0, 0.5, 1.0, kNaN, kNaN},
    // new mean of b zero: inf * 0 is not-a-number.
    {"infinite slope times zero new mean of b", false, 1.2, 0.0, 0.0, 1.0, kInf, kNaN},
    // all new b equal (sd 0), old b spread: slope +inf, intercept 0.3 - inf * 0.5 = -inf.
    {"new sd of b zero", true, 0.5, 0.3, 0.0, 1.4, kInf, -kInf},
    // negative new mean of b: intercept 0.3 - inf * (-0.5) = +inf.
    {"new sd of b zero, negative new mean", true, -0.5, 0.3, 0.0, 1.4, kInf, kInf},
    // one common item, n divisor: both sds 0, slope 0 / 0.
    {"both sds zero", true, 0.5, 0.3, 0.0, 0.0, kNaN, kNaN},
    // one common item, n - 1 divisor: both sds are not-a-number.
    {"both sds not a number", true, 0.5, 0.3, kNaN, kNaN, kNaN, kNaN},
};

TEST(MomentIRTScaling, ZeroDenominatorsFlowIntoTheCoefficients) {
  for (const DegenerateCase& c : kDegenerateCases) {
    SCOPED_TRACE(c.label);
    double slope = 99.0, intercept = 99.0;
    if (c.meanSigma) {
      MeanSigmaIRTScaling(c.x1, c.x2, c.x3, c.x4, slope, intercept);
    } else {
      MeanMeanIRTScaling(c.x1, c.x2, c.x3, c.x4, slope, intercept);
    }
    EXPECT_TRUE(SameValue(c.slope, slope));
    EXPECT_TRUE(SameValue(c.intercept, intercept));
  }
}

}  // namespace
