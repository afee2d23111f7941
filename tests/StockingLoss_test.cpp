// The Stocking-Lord fit. Its criterion and gradient read state that only a running fit loads, so
// they are observed through the fit: the point it returns is compared with the minimum of the
// criterion computed here from its definition, and with fits on inputs that must not change it.
#include "Numeric/IRT_scaling/StockingLoss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace {

using qztest::Carried;
using qztest::Form;
using qztest::MeanMean;
using qztest::NewForm;
using qztest::NoisyOldForm;

// A numeric dead end inside the minimiser throws, so that only the test at fault fails.
const bool kThrowsOnFatal = (qztest::ThrowOnFatalNumericReport(), true);

struct Points {
  std::vector<double> theta, weight;
};

struct Fit {
  std::int32_t status;
  double slope, intercept;
};

Fit RunFit(const Form& x, const Form& y, const Points& points, double slope, double intercept) {
  const double* const newColumns[3] = {x.a.data(), x.b.data(), x.c.data()};
  const double* const oldColumns[3] = {y.a.data(), y.b.data(), y.c.data()};
  Fit fit{-1, slope, intercept};
  fit.status = StockingScaleTrans(
      static_cast<std::int32_t>(x.a.size()), static_cast<std::int32_t>(points.theta.size()),
      newColumns, oldColumns, points.theta.data(), points.weight.data(), fit.slope, fit.intercept);
  return fit;
}

// Old-scale points with unnormalised, uneven weights.
Points OldPoints() {
  return {{-3.0, -2.2, -1.4, -0.6, 0.0, 0.6, 1.4, 2.2, 3.0},
          {0.05, 0.25, 0.9, 1.6, 2.0, 1.5, 0.8, 0.3, 0.04}};
}

// The criterion's gradient from its definition: with P* = c + (1 - c) s, s the logistic of
// z = 1.7 (a / A) (theta - A b - B), dP*/dB = -(1 - c) s (1 - s) 1.7 a / A and
// dP*/dA = -(1 - c) s (1 - s) 1.7 a (theta - B) / A^2; F = sum_k w_k (T_old - T_new*)^2.
void IndependentGradient(const Form& x, const Form& y, const Points& points, double A, double B,
                         double g[2]) {
  g[0] = g[1] = 0.0;
  for (std::size_t k = 0; k < points.theta.size(); ++k) {
    const double theta = points.theta[k];
    double told = 0.0, tnew = 0.0, dB = 0.0, dA = 0.0;
    for (std::size_t j = 0; j < x.a.size(); ++j) {
      told += y.c[j] + (1.0 - y.c[j]) / (1.0 + std::exp(-1.7 * y.a[j] * (theta - y.b[j])));
      const double s = 1.0 / (1.0 + std::exp(-1.7 * (x.a[j] / A) * (theta - A * x.b[j] - B)));
      tnew += x.c[j] + (1.0 - x.c[j]) * s;
      const double slopeOfCurve = (1.0 - x.c[j]) * s * (1.0 - s) * 1.7 * x.a[j];
      dB -= slopeOfCurve / A;
      dA -= slopeOfCurve * (theta - B) / (A * A);
    }
    g[0] += -2.0 * points.weight[k] * (told - tnew) * dB;
    g[1] += -2.0 * points.weight[k] * (told - tnew) * dA;
  }
}

// The criterion from its definition, F = sum_k w_k (T_old(theta_k) - T_new*(theta_k))^2.
double IndependentCriterion(const Form& x, const Form& y, const Points& points, double A,
                            double B) {
  double F = 0.0;
  for (std::size_t k = 0; k < points.theta.size(); ++k) {
    const double theta = points.theta[k];
    double told = 0.0, tnew = 0.0;
    for (std::size_t j = 0; j < x.a.size(); ++j) {
      told += y.c[j] + (1.0 - y.c[j]) / (1.0 + std::exp(-1.7 * y.a[j] * (theta - y.b[j])));
      tnew += x.c[j] +
              (1.0 - x.c[j]) / (1.0 + std::exp(-1.7 * (x.a[j] / A) * (theta - A * x.b[j] - B)));
    }
    F += points.weight[k] * (told - tnew) * (told - tnew);
  }
  return F;
}

// Loads the criterion's state for one form pair and point set, with its own work block; the
// arrays must outlive the evaluations.
struct LoadedCriterion {
  LoadedCriterion(const Form& x, const Form& y, const Points& points)
      : newColumns{x.a.data(), x.b.data(), x.c.data()},
        oldColumns{y.a.data(), y.b.data(), y.c.data()},
        work(3 * x.a.size()) {
    LoadStockingCriterion(static_cast<std::int32_t>(x.a.size()),
                          static_cast<std::int32_t>(points.theta.size()), newColumns, oldColumns,
                          points.theta.data(), points.weight.data(), work.data());
  }
  const double* newColumns[3];
  const double* oldColumns[3];
  std::vector<double> work;
};

// The criterion and its gradient at slope A and intercept B (one-based: [1] B, [2] A).
double Criterion(double A, double B) {
  const double p[3] = {0.0, B, A};
  return funcLossSL_C(p);
}
void Gradient(double A, double B, double& dB, double& dA) {
  const double p[3] = {0.0, B, A};
  double g[3] = {0.0, 0.0, 0.0};
  DfuncLossSL_E(p, g);
  dB = g[1];
  dA = g[2];
}

// Newton's method on the independent gradient, its Jacobian by central differences (which only
// affects the speed of convergence, not the point it converges to). Started at the fit, it finds
// the stationary point next to it; the fit must lie on it. Returns false if it does not settle
// on a minimum.
bool IndependentMinimum(const Form& x, const Form& y, const Points& points, double& A, double& B) {
  const double h = 1e-6;
  for (int iteration = 0; iteration < 60; ++iteration) {
    double g[2], gBp[2], gBm[2], gAp[2], gAm[2];
    IndependentGradient(x, y, points, A, B, g);
    IndependentGradient(x, y, points, A, B + h, gBp);
    IndependentGradient(x, y, points, A, B - h, gBm);
    IndependentGradient(x, y, points, A + h, B, gAp);
    IndependentGradient(x, y, points, A - h, B, gAm);
    const double hBB = (gBp[0] - gBm[0]) / (2 * h), hAB = (gAp[0] - gAm[0]) / (2 * h);
    const double hBA = (gBp[1] - gBm[1]) / (2 * h), hAA = (gAp[1] - gAm[1]) / (2 * h);
    const double det = hBB * hAA - hAB * hBA;
    if (!(hBB > 0.0 && det > 0.0)) return false;
    const double stepB = (hAA * g[0] - hAB * g[1]) / det;
    const double stepA = (hBB * g[1] - hBA * g[0]) / det;
    B -= stepB;
    A -= stepA;
    if (std::fabs(stepA) < 1e-14 && std::fabs(stepB) < 1e-14) return true;
  }
  return false;
}

// The minimiser stops by its step test (every coordinate moved less than 6e-6 relative to
// max(|p|, 1)) or its gradient test (|g| max(|p|, 1) / max(F, 1) < 1e-10). After its superlinear
// last steps the distance left to the minimum is below the last step, so within the step
// tolerance; 1e-5 on coefficients of order 1 bounds it generously, while a wrong criterion or
// gradient shifts the fit by 1e-3 or more (or leaves it at the start).
constexpr double kFitTolerance = 1e-5;

TEST(StockingLoss, CriterionAndGradientFollowTheirDefinitions) {
  const Form x = NewForm(), y = NoisyOldForm();
  const Points points = OldPoints();
  const LoadedCriterion loaded(x, y, points);
  for (const auto& [A, B] : {std::pair{1.0, 0.0}, {1.13, 0.27}, {0.81, -0.42}, {1.6, 0.9}}) {
    SCOPED_TRACE(testing::Message() << "A = " << A << ", B = " << B);
    // The same terms in another order of evaluation: agreement to a few units of rounding.
    const double F = IndependentCriterion(x, y, points, A, B);
    EXPECT_NEAR(Criterion(A, B), F, 1e-12 * F);
    double g[2];
    IndependentGradient(x, y, points, A, B, g);
    const double scale = std::fabs(g[0]) + std::fabs(g[1]);
    double dB, dA;
    Gradient(A, B, dB, dA);
    EXPECT_NEAR(dB, g[0], 1e-10 * scale);
    EXPECT_NEAR(dA, g[1], 1e-10 * scale);
  }
}

TEST(StockingLoss, GradientAgreesWithCentralDifferences) {
  const Form x = NewForm(), y = NoisyOldForm();
  const Points points = OldPoints();
  const LoadedCriterion loaded(x, y, points);
  // With h = 1e-5 the truncation error is h^2 F''' / 6 (about 1e-10 here) and the rounding error
  // eps F / h (about 1e-11 for F of order 1): 1e-7 absolute plus 1e-6 relative covers both with a
  // wide margin, while a wrong or missing factor in either component is off by 1e-3 or more.
  const double h = 1e-5;
  for (const auto& [A, B] : {std::pair{1.13, 0.27}, {0.81, -0.42}, {1.6, 0.9}, {0.7, 1.3}}) {
    SCOPED_TRACE(testing::Message() << "A = " << A << ", B = " << B);
    double dB, dA;
    Gradient(A, B, dB, dA);
    const double centralB = (Criterion(A, B + h) - Criterion(A, B - h)) / (2 * h);
    const double centralA = (Criterion(A + h, B) - Criterion(A - h, B)) / (2 * h);
    EXPECT_NEAR(dB, centralB, 1e-7 + 1e-6 * std::fabs(centralB));
    EXPECT_NEAR(dA, centralA, 1e-7 + 1e-6 * std::fabs(centralA));
  }
}

TEST(StockingLoss, CriterionAndGradientVanishAtAnExactTransformation) {
  const Form x = NewForm();
  const Form y = Carried(x, 1.25, -0.4);
  const Points points = OldPoints();
  const LoadedCriterion loaded(x, y, points);
  // At (A0, B0) the carried curves equal the old ones up to the rounding of a / A0 and A0 b + B0.
  EXPECT_NEAR(Criterion(1.25, -0.4), 0.0, 1e-28);
  double dB, dA;
  Gradient(1.25, -0.4, dB, dA);
  EXPECT_NEAR(dB, 0.0, 1e-13);
  EXPECT_NEAR(dA, 0.0, 1e-13);
  EXPECT_GT(Criterion(1.3, -0.4), 1e-6);
}

TEST(StockingLoss, GradientStaysFiniteWhereTheSquareOfTheExponentialOverflows) {
  // An extra item, the same on both forms, whose exponent at theta = 0 is about 709.5 at A = 1,
  // B = 0: exp is finite (about 1.4e308) but (1 + e)^2 overflows, and with c = 0 the numerator
  // 1.7 e overflows too, so the formula would give inf / inf. Its derivative factor is 0 and its
  // P is c on both forms, so the gradient must be the other items' gradient.
  const Form x = NewForm(), y = NoisyOldForm();
  Form xTail = x, yTail = y;
  for (Form* form : {&xTail, &yTail}) {
    form->a.push_back(1.0);
    form->b.push_back(709.5 / 1.7);
    form->c.push_back(0.0);
  }
  const Points points{{0.0}, {1.0}};
  double dB, dA, dBTail, dATail;
  {
    const LoadedCriterion loaded(x, y, points);
    Gradient(1.0, 0.0, dB, dA);
  }
  {
    const LoadedCriterion loaded(xTail, yTail, points);
    Gradient(1.0, 0.0, dBTail, dATail);
  }
  ASSERT_TRUE(std::isfinite(dBTail) && std::isfinite(dATail));
  EXPECT_NEAR(dBTail, dB, 1e-12);
  EXPECT_NEAR(dATail, dA, 1e-12);
}

TEST(StockingLoss, FitRecoversAnExactTransformation) {
  struct Case {
    double A0, B0, startSlope, startIntercept;
  };
  // Starting at the transformation itself, at the identity, and on either side of it. (Not every
  // start will do: from some, such as (1.6, -0.5) here, the quasi-Newton update turns a direction
  // uphill and the line search ends the process with its round-off report.)
  const Case cases[] = {{1.3, -0.45, 1.3, -0.45}, {1.3, -0.45, 1.0, 0.0}, {0.8, 0.6, 1.0, 0.0},
                        {0.8, 0.6, 0.9, 0.3},     {1.15, 0.3, 1.3, 0.1},  {1.15, 0.3, 0.9, 0.5}};
  const Form x = NewForm();
  for (const Case& k : cases) {
    const Fit fit = RunFit(x, Carried(x, k.A0, k.B0), OldPoints(), k.startSlope, k.startIntercept);
    EXPECT_EQ(fit.status, 0);
    EXPECT_NEAR(fit.slope, k.A0, kFitTolerance) << "A0 " << k.A0 << " start " << k.startSlope;
    EXPECT_NEAR(fit.intercept, k.B0, kFitTolerance) << "B0 " << k.B0 << " start " << k.startSlope;
  }
}

TEST(StockingLoss, FitFromMeanMeanRecoversAnExactTransformation) {
  // Mean/Mean gives (A0, B0) up to rounding for exactly carried items, as the driver uses it.
  const Form x = NewForm();
  const Form y = Carried(x, 1.25, -0.35);
  double slope, intercept;
  MeanMean(x, y, slope, intercept);
  const Fit fit = RunFit(x, y, OldPoints(), slope, intercept);
  EXPECT_EQ(fit.status, 0);
  EXPECT_NEAR(fit.slope, 1.25, kFitTolerance);
  EXPECT_NEAR(fit.intercept, -0.35, kFitTolerance);
}

TEST(StockingLoss, FitReachesTheMinimumOfTheCriterion) {
  struct Case {
    double startSlope, startIntercept;
  };
  const Form x = NewForm(), y = NoisyOldForm();
  double mmSlope, mmIntercept;
  MeanMean(x, y, mmSlope, mmIntercept);
  const Case cases[] = {{mmSlope, mmIntercept}, {1.0, 0.0}, {0.7, 0.8}};
  for (const Case& k : cases) {
    const Fit fit = RunFit(x, y, OldPoints(), k.startSlope, k.startIntercept);
    ASSERT_EQ(fit.status, 0);
    double A = fit.slope, B = fit.intercept;
    ASSERT_TRUE(IndependentMinimum(x, y, OldPoints(), A, B)) << "start " << k.startSlope;
    EXPECT_NEAR(fit.slope, A, kFitTolerance) << "start " << k.startSlope;
    EXPECT_NEAR(fit.intercept, B, kFitTolerance) << "start " << k.startSlope;
    // The data are not exactly related, so the minimum lies away from every start used here.
    EXPECT_GT(std::fabs(A - k.startSlope) + std::fabs(B - k.startIntercept), 1e-3);
  }
}

TEST(StockingLoss, FitDependsOnTheWeightsOfThePoints) {
  // Weight on the lower points only, then on the upper points only: the criterion's minimum moves,
  // and the fit follows it.
  const Form x = NewForm(), y = NoisyOldForm();
  Points low = OldPoints(), high = OldPoints();
  for (std::size_t k = 0; k < low.theta.size(); ++k) {
    if (low.theta[k] > 0.0) low.weight[k] = 0.01;
    if (high.theta[k] < 0.0) high.weight[k] = 0.01;
  }
  Fit fits[2];
  int i = 0;
  for (const Points& points : {low, high}) {
    fits[i] = RunFit(x, y, points, 1.0, 0.0);
    ASSERT_EQ(fits[i].status, 0);
    double A = fits[i].slope, B = fits[i].intercept;
    ASSERT_TRUE(IndependentMinimum(x, y, points, A, B));
    EXPECT_NEAR(fits[i].slope, A, kFitTolerance);
    EXPECT_NEAR(fits[i].intercept, B, kFitTolerance);
    ++i;
  }
  EXPECT_GT(std::fabs(fits[0].slope - fits[1].slope), 1e-3);
}

TEST(StockingLoss, PointWithZeroWeightChangesNothing) {
  // The point adds exactly 0.0 to the criterion and to both gradient sums at every evaluation, so
  // the minimiser takes the same path and returns the same bits.
  const Form x = NewForm(), y = NoisyOldForm();
  const Points points = OldPoints();
  Points withPoint = points;
  withPoint.theta.insert(withPoint.theta.begin() + 4, 3.7);
  withPoint.weight.insert(withPoint.weight.begin() + 4, 0.0);
  const Fit fit = RunFit(x, y, points, 1.0, 0.0);
  const Fit fitWith = RunFit(x, y, withPoint, 1.0, 0.0);
  EXPECT_EQ(fitWith.status, 0);
  EXPECT_EQ(fitWith.slope, fit.slope);
  EXPECT_EQ(fitWith.intercept, fit.intercept);
}

TEST(StockingLoss, ScalingEveryWeightLeavesTheFitUnchanged) {
  // A common factor scales the criterion and its gradient alike; the minimiser's path changes
  // (its first step is the gradient itself) but its end stays within its tolerance.
  const Form x = NewForm(), y = NoisyOldForm();
  const Fit reference = RunFit(x, y, OldPoints(), 1.0, 0.0);
  for (double factor : {0.01, 3.0, 250.0}) {
    Points scaled = OldPoints();
    for (double& w : scaled.weight) w *= factor;
    const Fit fit = RunFit(x, y, scaled, 1.0, 0.0);
    EXPECT_EQ(fit.status, 0);
    EXPECT_NEAR(fit.slope, reference.slope, kFitTolerance) << "factor " << factor;
    EXPECT_NEAR(fit.intercept, reference.intercept, kFitTolerance) << "factor " << factor;
  }
}

TEST(StockingLoss, NoPointsLeaveTheStartingPoint) {
  // Without points the criterion and its gradient are identically 0: the first direction is 0,
  // the line search makes no step and the step test returns the start unchanged.
  const Form x = NewForm(), y = NoisyOldForm();
  const Points none;
  const Fit fit = RunFit(x, y, none, 1.37, -0.21);
  EXPECT_EQ(fit.status, 0);
  EXPECT_EQ(fit.slope, 1.37);
  EXPECT_EQ(fit.intercept, -0.21);
}

TEST(StockingLoss, ItemFarInTheTailLeavesTheFitAsTheOtherItemsGiveIt) {
  // a = 50, b = 40 on both forms: at every point the carried exponent is
  // (A 40 + B - theta) * 85 / A, above 3000 for the coefficients the fit visits, so exp overflows,
  // P equals c on both forms and the derivative factor is 0. The item then only adds c to both test
  // characteristic curves, which cancels, and the fit must be the one of the other items (up to
  // the rounding of that addition, far inside the fit's tolerance) rather than not-a-number.
  const Form x = NewForm(), y = NoisyOldForm();
  Form xTail = x, yTail = y;
  xTail.a.insert(xTail.a.begin() + 2, 50.0);
  xTail.b.insert(xTail.b.begin() + 2, 40.0);
  xTail.c.insert(xTail.c.begin() + 2, 0.2);
  yTail.a.insert(yTail.a.begin() + 2, 50.0);
  yTail.b.insert(yTail.b.begin() + 2, 40.0);
  yTail.c.insert(yTail.c.begin() + 2, 0.2);
  Points points = OldPoints();
  points.theta.push_back(-20.0);  // theta = -20 as well, where the exponent is above 5000
  points.weight.push_back(0.5);
  const Fit fit = RunFit(x, y, points, 1.0, 0.0);
  const Fit fitTail = RunFit(xTail, yTail, points, 1.0, 0.0);
  EXPECT_EQ(fitTail.status, 0);
  ASSERT_TRUE(std::isfinite(fitTail.slope) && std::isfinite(fitTail.intercept));
  EXPECT_NEAR(fitTail.slope, fit.slope, kFitTolerance);
  EXPECT_NEAR(fitTail.intercept, fit.intercept, kFitTolerance);
}

}  // namespace
