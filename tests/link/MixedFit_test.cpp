// The mixed-format fits against Nelder-Mead on the plain criterion (MixedFixtures.h), on exactly
// related forms and on a form linked to itself; the pooled moments and the moment methods against
// hand computations; the same bits on any thread count; failures as values.
#include "link/fit/MixedFit.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "MixedFixtures.h"
#include "TestSupport.h"
#include "link/Names.h"
#include "link/fit/PooledMoments.h"
#include "link/models/Transform.h"

namespace {

using qz::Direction;
using qz::Method;

// The tests of the fits loop over this pair, and the comparison with the plain criterion asks only
// whether a method is haebara, so any other entry would be measured against the Stocking-Lord
// loops.
constexpr Method kCurveMethods[] = {Method::stockingLord, Method::haebara};

std::string Label(Method method, Direction direction, bool perScale) {
  return std::string(qz::MethodKey(method)) + " " + qz::DirectionWord(direction) +
         (perScale ? " per-scale" : " as given");
}

// The divisor flag changes only standard deviations and this method works from the means, so
// passing false does not affect the starting values.
qz::LinearCoefficients MeanMeanOf(const qztest::MixedForms& forms) {
  return qz::PooledMeanMean(qz::PooledMoments(forms.newCommon, false),
                            qz::PooledMoments(forms.oldCommon, false));
}

// Both minimisers start from the same mean-mean coefficients but share no criterion code. The old
// items carry noise, so no A and B bring the criterion to zero and the minimum is a real
// compromise between items.
TEST(MixedFit, ReachesTheMinimumAGenericMinimiserFinds) {
  const qztest::MixedForms forms = qztest::NoisyMixedForms();
  const qz::LinearCoefficients start = MeanMeanOf(forms);
  for (const Method method : kCurveMethods) {
    for (const Direction direction : qztest::kDirections) {
      for (const bool perScale : {false, true}) {
        const std::string label = Label(method, direction, perScale);
        const qz::MixedProblem problem = qztest::ProblemOf(forms, direction, perScale);
        const qz::MixedFitResult fit = qz::FitMixed(method, problem, start.slope, start.intercept);
        ASSERT_EQ(fit.status, qz::MixedFitStatus::ok) << label << ": " << fit.reason;
        EXPECT_TRUE(fit.fitReturned);
        EXPECT_LT(std::fabs(fit.gradientIntercept), 1e-8) << label;
        EXPECT_LT(std::fabs(fit.gradientSlope), 1e-8) << label;
        // A and B go in as the start and come back as the minimiser's answer, so each combination
        // needs fresh copies.
        double A = start.slope, B = start.intercept;
        qztest::NelderMead(
            [&](double a, double b) {
              // The scaling constant 1.7 has to equal the default D of ProblemOf, otherwise the
              // two sides would minimise different functions.
              return qztest::PlainMixedCriterion(method == Method::haebara, forms, direction,
                                                 perScale, a, b, 1.7);
            },
            A, B);
        // A criterion is flat at its minimum, so a search that sees only its values fixes the
        // position to about the square root of double precision, near 1e-8. A tolerance much
        // tighter than 1e-7 would test the reference rather than the fit.
        EXPECT_NEAR(fit.slope, A, 1e-7) << label;
        EXPECT_NEAR(fit.intercept, B, 1e-7) << label;
        EXPECT_NEAR(fit.criterion,
                    qztest::PlainMixedCriterion(method == Method::haebara, forms, direction,
                                                perScale, fit.slope, fit.intercept, 1.7),
                    1e-12 * fit.criterion)
            << label;
      }
    }
  }
}

// The seven items carried exactly by A = 1.37, B = -0.42: every method gives them back.
TEST(MixedFit, ExactlyRelatedFormsGiveTheirCoefficientsToEveryMethod) {
  constexpr double kA = 1.37, kB = -0.42;
  qztest::MixedForms forms = qztest::NoisyMixedForms();
  // Replacing the noisy old items leaves the points and weights alone. With an exact relation each
  // gap vanishes at kA and kB, so the answer is the same in all directions and under both
  // weightings.
  forms.oldCommon = qz::TransformItems(forms.newCommon, kA, kB).Items();
  const qz::Moments newMoments = qz::PooledMoments(forms.newCommon, true);
  const qz::Moments oldMoments = qz::PooledMoments(forms.oldCommon, true);
  for (const qz::LinearCoefficients& moment :
       {qz::PooledMeanMean(newMoments, oldMoments), qz::PooledMeanSigma(newMoments, oldMoments)}) {
    EXPECT_NEAR(moment.slope, kA, 1e-12);
    EXPECT_NEAR(moment.intercept, kB, 1e-12);
  }
  for (const Method method : kCurveMethods) {
    for (const Direction direction : qztest::kDirections) {
      for (const bool perScale : {false, true}) {
        // The start lies well away from 1.37 and -0.42, so the fit has to travel to pass.
        const qz::MixedFitResult fit =
            qz::FitMixed(method, qztest::ProblemOf(forms, direction, perScale), 1.1, 0.05);
        ASSERT_EQ(fit.status, qz::MixedFitStatus::ok)
            << Label(method, direction, perScale) << ": " << fit.reason;
        EXPECT_NEAR(fit.slope, kA, 1e-9) << Label(method, direction, perScale);
        EXPECT_NEAR(fit.intercept, kB, 1e-9) << Label(method, direction, perScale);
      }
    }
  }
}

TEST(MixedFit, AFormLinkedToItselfGivesTheIdentity) {
  qztest::MixedForms forms = qztest::FortyMixedForms(200, 150);
  forms.oldCommon = forms.newCommon;
  const qz::LinearCoefficients mean = MeanMeanOf(forms);
  // Exact equality is fair here: the quotient of two identical means is exactly 1, and b - 1 * b
  // is exactly 0.
  EXPECT_EQ(mean.slope, 1.0);
  EXPECT_EQ(mean.intercept, 0.0);
  for (const Method method : kCurveMethods) {
    for (const Direction direction : qztest::kDirections) {
      const qz::MixedFitResult fit =
          qz::FitMixed(method, qztest::ProblemOf(forms, direction, true), 0.9, 0.2);
      ASSERT_EQ(fit.status, qz::MixedFitStatus::ok) << fit.reason;
      EXPECT_NEAR(fit.slope, 1.0, 1e-10) << Label(method, direction, true);
      EXPECT_NEAR(fit.intercept, 0.0, 1e-10) << Label(method, direction, true);
      // The criterion adds squared gaps, so 1e-20 corresponds to gaps near 1e-10, in line with the
      // tolerance on the coefficients.
      EXPECT_LT(fit.criterion, 1e-20);
    }
  }
}

TEST(MixedFit, EveryThreadCountGivesTheSameBits) {
  const qztest::MixedForms forms = qztest::FortyMixedForms(2500, 2100);
  const qz::LinearCoefficients start = MeanMeanOf(forms);
  for (const Method method : kCurveMethods) {
    const qz::MixedProblem problem = qztest::ProblemOf(forms, Direction::symmetric, true);
    const qz::MixedFitResult serial = qz::FitMixed(method, problem, start.slope, start.intercept);
    ASSERT_EQ(serial.status, qz::MixedFitStatus::ok) << serial.reason;
    // Floating-point addition is not associative, so sums grouped by thread could differ in their
    // last bits and even change the iteration count. The 2500 old-scale points do not divide
    // evenly by 3 or 8, which brings in unequal shares.
    for (const std::int32_t threads : {2, 3, 8}) {
      const qz::MixedFitResult fit =
          qz::FitMixed(method, problem, start.slope, start.intercept, {threads, nullptr});
      EXPECT_EQ(fit.slope, serial.slope) << threads;
      EXPECT_EQ(fit.intercept, serial.intercept) << threads;
      EXPECT_EQ(fit.criterion, serial.criterion) << threads;
      EXPECT_EQ(fit.gradientSlope, serial.gradientSlope) << threads;
      EXPECT_EQ(fit.iterations, serial.iterations) << threads;
    }
  }
}

TEST(MixedFit, FailuresAreValuesWithAReason) {
  struct Case {
    const char* what;
    // The problem points to the item vectors of the forms, so a change to f made after ProblemOf
    // still reaches the fit. The lambdas capture nothing, which lets them convert to this plain
    // function pointer.
    void (*spoil)(qztest::MixedForms&, qz::MixedProblem&, double& startSlope);
    const char* reason;
  };
  const Case cases[] = {
      {"a NaN c", [](qztest::MixedForms& f, qz::MixedProblem&, double&) { f.oldCommon[0].c = NAN; },
       "not finite"},
      {"an infinite weight",
       [](qztest::MixedForms&, qz::MixedProblem& p, double&) {
         qztest::EditValues(p.oldScale.weights, [](std::vector<double>& w) { w[1] = HUGE_VAL; });
       },
       "not finite"},
      {"no new points", [](qztest::MixedForms&, qz::MixedProblem& p, double&) { p.newScale = {}; },
       "no points on the new scale"},
      {"weights summing to 0",
       [](qztest::MixedForms&, qz::MixedProblem& p, double&) {
         // The zeros match the points in number, so the sum is what fails and not a difference in
         // length.
         p.newScale.weights = std::vector<double>(p.newScale.points.size(), 0.0);
       },
       "sum to 0"},
      {"a NaN start", [](qztest::MixedForms&, qz::MixedProblem&, double& A) { A = NAN; }, "start"},
      {"a zero start slope", [](qztest::MixedForms&, qz::MixedProblem&, double& A) { A = 0.0; },
       "start"},
      {"weights too large to add up",
       [](qztest::MixedForms&, qz::MixedProblem& p, double& A) {
         p.perScaleWeights = false;
         // Each weight is still finite, unlike the infinite one above, but the criterion overflows
         // as soon as the squared gaps total more than 1.
         p.oldScale.weights = std::vector<double>(p.oldScale.points.size(), DBL_MAX);
         A = 1e-300;  // every carried item a step at B: gaps of order 1 at every point
       },
       "not finite at the start"},
  };
  for (const Case& c : cases) {
    for (const Method method : kCurveMethods) {
      // Forms and problem are rebuilt for each run because spoil changes them in place.
      qztest::MixedForms forms = qztest::NoisyMixedForms();
      qz::MixedProblem problem = qztest::ProblemOf(forms, Direction::symmetric, true);
      double startSlope = 1.1;
      c.spoil(forms, problem, startSlope);
      const qz::MixedFitResult fit = qz::FitMixed(method, problem, startSlope, -0.3);
      EXPECT_EQ(fit.status, qz::MixedFitStatus::failed) << c.what;
      EXPECT_NE(fit.reason.find(c.reason), std::string::npos) << c.what << ": " << fit.reason;
      // A failed fit reports slope 0, which no valid transformation has, rather than the start or
      // a half-finished value.
      EXPECT_EQ(fit.slope, 0.0) << c.what;
    }
  }
}

// --- pooled moments -------------------------------------------------------------------------

// a pool {1.2, 0.8, 1, 1.5}; b pool {-0.5 | -1, 0.5, 1.5 | 0.2, -0.3 | 0.7}; c pool {0.2, 0.1}.
std::vector<qz::Item> HandForm() {
  // The b and c of 0.0 on the G, R and Q items stay out of the pools, where their steps count
  // instead. E does count, with a = 1, b = 0 and c = 0.1, which gives 5 a values, 8 b values and 2
  // c values.
  return {{"D", 1.2, -0.5, 0.2, qz::ItemModel::threePL},
          {"G", 0.8, 0.0, 0.0, qz::ItemModel::grm, {-1.0, 0.5, 1.5}},
          {"R", 1.0, 0.0, 0.0, qz::ItemModel::pcm, {0.2, -0.3}},
          {"Q", 1.5, 0.0, 0.0, qz::ItemModel::gpcm, {0.7}},
          {"E", 1.0, 0.0, 0.1, qz::ItemModel::onePL}};
}

TEST(PooledMoments, PoolOneAPerItemAndEveryBTypeValue) {
  const std::vector<qz::Item> form = HandForm();
  // a: {1.2, 0.8, 1, 1.5, 1}, sum 5.5, squares 6.33; b: {-0.5, -1, 0.5, 1.5, 0.2, -0.3, 0.7, 0}
  // sum 1.1, squares 4.37; c: {0.2, 0.1}, sum 0.3, squares 0.05.
  const double aMean = 5.5 / 5, bMean = 1.1 / 8, cMean = 0.3 / 2;
  for (const bool nm1 : {false, true}) {
    const qz::Moments m = qz::PooledMoments(form, nm1);
    EXPECT_NEAR(m.mean[0], aMean, 1e-15);
    EXPECT_NEAR(m.mean[1], bMean, 1e-15);
    EXPECT_NEAR(m.mean[2], cMean, 1e-15);
    // For a, 6.33 - 5 * 1.21 = 0.28, so the variance is 0.056 with divisor 5 and 0.07 with divisor
    // 4. The subtraction cancels leading digits, hence a looser tolerance than for the means.
    EXPECT_NEAR(m.sd[0], std::sqrt((6.33 - 5 * aMean * aMean) / (nm1 ? 4 : 5)), 1e-14);
    EXPECT_NEAR(m.sd[1], std::sqrt((4.37 - 8 * bMean * bMean) / (nm1 ? 7 : 8)), 1e-14);
    EXPECT_NEAR(m.sd[2], std::sqrt((0.05 - 2 * cMean * cMean) / (nm1 ? 1 : 2)), 1e-14);
  }
}

TEST(PooledMoments, MomentMethodsFromThePools) {
  std::vector<qz::Item> other = HandForm();
  other[0].a = 0.9;         // a sum 5.2
  other[1].steps[2] = 2.1;  // b sum 1.7, squares 4.37 - 2.25 + 4.41 = 6.53
  const qz::Moments x = qz::PooledMoments(HandForm(), false);
  const qz::Moments y = qz::PooledMoments(other, false);
  const qz::LinearCoefficients mm = qz::PooledMeanMean(x, y);
  // Carrying an item divides its a by the slope, so the new mean stands over the old one. The
  // common count of 5 cancels, leaving 5.5 / 5.2, about 1.058, and an intercept of about 0.067.
  EXPECT_NEAR(mm.slope, 5.5 / 5.2, 1e-15);
  EXPECT_NEAR(mm.intercept, 1.7 / 8 - 5.5 / 5.2 * (1.1 / 8), 1e-15);
  const double sdX = std::sqrt(4.37 / 8 - (1.1 / 8) * (1.1 / 8));
  const double sdY = std::sqrt(6.53 / 8 - (1.7 / 8) * (1.7 / 8));
  const qz::LinearCoefficients ms = qz::PooledMeanSigma(x, y);
  // The b-type values are multiplied by the slope, so here the old spread stands over the new one:
  // about 0.878 / 0.726 = 1.209, with an intercept near 0.046.
  EXPECT_NEAR(ms.slope, sdY / sdX, 1e-14);
  EXPECT_NEAR(ms.intercept, 1.7 / 8 - sdY / sdX * (1.1 / 8), 1e-14);
}

TEST(PooledMoments, EmptyPoolsAreNotANumber) {
  const qz::Moments none = qz::PooledMoments({}, false);
  // A NaN equals nothing, itself included, so isnan is needed in place of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(none.mean[0]) && std::isnan(none.sd[1]));
  const qz::Moments polytomous =
      qz::PooledMoments({{"G", 0.8, 0.0, 0.0, qz::ItemModel::grm, {-1.0, 0.5}}}, true);
  EXPECT_TRUE(std::isnan(polytomous.mean[2]));  // no dichotomous item: no c
  EXPECT_TRUE(std::isnan(polytomous.sd[0]));    // one a, divided by n - 1 = 0
  // (-1 + 0.5) / 2 is exact in binary, so equality holds. Counting the item's unused b of 0 as a
  // third value would give -1/6.
  EXPECT_EQ(polytomous.mean[1], -0.25);
}

}  // namespace
