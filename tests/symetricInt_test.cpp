// The symmetric Haebara criterion and its analytic gradient, evaluated directly over a working set
// that each test installs itself.
#include "Numeric/IRT_scaling/symetricInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Numeric/num_recipes/nrutil.h"

namespace {

// Items on the two forms and points with weights on the two scales, zero-based here; Install()
// points the one-based working set at them.
struct WorkingSet {
  std::vector<double> ax, bx, cx, ay, by, cy;
  std::vector<double> tx, wx, ty, wy;

  // Loads the working set with the classic options, or with nItems items and nPoints points
  // (-1: all of them) and the given options.
  void Install(const CriterionOptions& options = kClassicHaebaraOptions, std::int32_t nItems = -1,
               std::int32_t nPoints = -1) const {
    LoadHaebaraCriterion(
        nItems < 0 ? static_cast<std::int32_t>(ax.size()) : nItems,
        nPoints < 0 ? static_cast<std::int32_t>(tx.size()) : nPoints, OneBasedArray{ax.data()},
        OneBasedArray{bx.data()}, OneBasedArray{cx.data()}, OneBasedArray{ay.data()},
        OneBasedArray{by.data()}, OneBasedArray{cy.data()}, OneBasedArray{tx.data()},
        OneBasedArray{wx.data()}, OneBasedArray{ty.data()}, OneBasedArray{wy.data()}, options);
  }

  void InsertItem(std::size_t at, double a1, double b1, double c1, double a2, double b2,
                  double c2) {
    ax.insert(ax.begin() + at, a1);
    bx.insert(bx.begin() + at, b1);
    cx.insert(cx.begin() + at, c1);
    ay.insert(ay.begin() + at, a2);
    by.insert(by.begin() + at, b2);
    cy.insert(cy.begin() + at, c2);
  }
};

// Five realistic link items whose old-form parameters are close to, but not exactly, the new
// ones carried by some transformation; points and weights that differ between the scales, so a
// swap of the two directions or of their weights shows.
WorkingSet RealisticSet() {
  WorkingSet s;
  s.ax = {1.20, 0.95, 1.40, 0.80, 1.10};
  s.bx = {-0.80, 0.10, 0.65, 1.30, -1.45};
  s.cx = {0.20, 0.18, 0.22, 0.15, 0.25};
  s.ay = {1.10, 0.85, 1.25, 0.70, 1.00};
  s.by = {-0.55, 0.40, 0.95, 1.70, -1.20};
  s.cy = {0.19, 0.18, 0.21, 0.16, 0.24};
  s.tx = {-3.0, -2.0, -1.0, -0.25, 0.5, 1.5, 2.5};
  s.wx = {0.02, 0.10, 0.22, 0.30, 0.20, 0.12, 0.04};
  s.ty = {-2.8, -1.7, -0.9, 0.0, 0.7, 1.6, 3.1};
  s.wy = {0.03, 0.12, 0.25, 0.28, 0.18, 0.10, 0.04};
  return s;
}

// One-based coefficient vector: element 1 the intercept B, element 2 the slope A.
struct Coef {
  double v[3];
  Coef(double slope, double intercept) : v{0.0, intercept, slope} {}
};

double F(double slope, double intercept) { return symetricInt(Coef(slope, intercept).v); }

struct Gradient {
  double dB, dA;
};

Gradient G(double slope, double intercept) {
  double g[3] = {-99.0, -99.0, -99.0};
  DsymetricInt(Coef(slope, intercept).v, g);
  return {g[1], g[2]};
}

// The criterion from its definition, written independently: the usual 3PL form, and the two
// directions as separate loops.
double P(double theta, double a, double b, double c) {
  return c + (1.0 - c) / (1.0 + std::exp(-1.7 * a * (theta - b)));
}

double IndependentCriterion(const WorkingSet& s, double A, double B) {
  double forward = 0.0;
  for (std::size_t k = 0; k < s.tx.size(); ++k) {
    for (std::size_t i = 0; i < s.ax.size(); ++i) {
      const double d =
          P(s.tx[k], s.ax[i], s.bx[i], s.cx[i]) - P(A * s.tx[k] + B, s.ay[i], s.by[i], s.cy[i]);
      forward += s.wx[k] * d * d;
    }
  }
  double back = 0.0;
  for (std::size_t k = 0; k < s.ty.size(); ++k) {
    for (std::size_t i = 0; i < s.ax.size(); ++i) {
      const double d =
          P((s.ty[k] - B) / A, s.ax[i], s.bx[i], s.cx[i]) - P(s.ty[k], s.ay[i], s.by[i], s.cy[i]);
      back += s.wy[k] * d * d;
    }
  }
  return forward + back;
}

// Trial points away from the identity, on both sides of the minimum.
struct Trial {
  double slope, intercept;
};
const Trial kTrials[] = {{1.2, 0.3}, {0.85, -0.4}, {1.5, 0.7}, {1.05, -0.12}};

// Central differences with step h: the truncation error is h^2 / 6 * |F'''| and the rounding
// error about eps * |F| / h. With h = 1e-5, |F| < 1 and third derivatives of these smooth
// sums of squared logistic differences of order 10^2 at most (slopes 1.7 a < 2.5, |theta| <= 3.1),
// both stay below about 1e-8; a wrong sign, a missing factor t or 1 / A moves a component by
// percents. Hence an absolute 1e-7 plus a relative 1e-6.
constexpr double kStep = 1e-5;
double DifferenceTolerance(double derivative) { return 1e-7 + 1e-6 * std::fabs(derivative); }

TEST(symetricInt, LossIsNewProbabilityMinusOldProbability) {
  // At theta = b the 3PL is (1 + c) / 2: 0.6 - 0.55 = 0.05, and the reverse -0.05.
  EXPECT_NEAR(loss(1.3, 0.4, 0.2, 0.4, 0.9, -0.5, 0.1, -0.5, kLogisticScale), 0.05, 1e-15);
  EXPECT_NEAR(loss(0.9, -0.5, 0.1, -0.5, 1.3, 0.4, 0.2, 0.4, kLogisticScale), -0.05, 1e-15);
  // The new item is read with the new point and the old item with the old point.
  EXPECT_NEAR(loss(1.0, 0.0, 0.2, 1.0, 0.7, 0.3, 0.1, -0.6, kLogisticScale),
              P(1.0, 1.0, 0.0, 0.2) - P(-0.6, 0.7, 0.3, 0.1), 1e-15);
}

TEST(symetricInt, CriterionMatchesItsDefinition) {
  // Each term is a difference of probabilities computed to a few ulps; squared, weighted and
  // summed over 70 terms the two computations agree to far better than 1e-12 relative.
  const WorkingSet s = RealisticSet();
  s.Install();
  for (const Trial& t : kTrials) {
    const double expected = IndependentCriterion(s, t.slope, t.intercept);
    EXPECT_NEAR(F(t.slope, t.intercept), expected, 1e-12 * expected)
        << "A " << t.slope << " B " << t.intercept;
  }
}

TEST(symetricInt, GradientMatchesCentralDifferences) {
  const WorkingSet s = RealisticSet();
  s.Install();
  for (const Trial& t : kTrials) {
    const Gradient g = G(t.slope, t.intercept);
    const double dB =
        (F(t.slope, t.intercept + kStep) - F(t.slope, t.intercept - kStep)) / (2 * kStep);
    const double dA =
        (F(t.slope + kStep, t.intercept) - F(t.slope - kStep, t.intercept)) / (2 * kStep);
    EXPECT_NEAR(g.dB, dB, DifferenceTolerance(dB)) << "A " << t.slope << " B " << t.intercept;
    EXPECT_NEAR(g.dA, dA, DifferenceTolerance(dA)) << "A " << t.slope << " B " << t.intercept;
  }
}

TEST(symetricInt, EachDirectionOfTheGradientMatchesItsIntegrand) {
  // fH_1 holds the trial coefficients in its subtracted probability, fH_2 in its first one:
  // d fH_1 / dA = -2 DsymetricInt21A, d fH_2 / dA = +2 DsymetricInt12A, and likewise for B.
  const WorkingSet s = RealisticSet();
  s.Install();
  for (const Trial& t : kTrials) {
    for (double point : {-2.2, -0.6, 0.0, 0.9, 2.7}) {
      const Coef c(t.slope, t.intercept);
      const Coef aUp(t.slope + kStep, t.intercept), aDown(t.slope - kStep, t.intercept);
      const Coef bUp(t.slope, t.intercept + kStep), bDown(t.slope, t.intercept - kStep);
      const double fh1A = (fH_1(point, aUp.v) - fH_1(point, aDown.v)) / (2 * kStep);
      const double fh1B = (fH_1(point, bUp.v) - fH_1(point, bDown.v)) / (2 * kStep);
      const double fh2A = (fH_2(point, aUp.v) - fH_2(point, aDown.v)) / (2 * kStep);
      const double fh2B = (fH_2(point, bUp.v) - fH_2(point, bDown.v)) / (2 * kStep);
      EXPECT_NEAR(-2.0 * DsymetricInt21A(point, c.v), fh1A, DifferenceTolerance(fh1A))
          << "A " << t.slope << " B " << t.intercept << " t " << point;
      EXPECT_NEAR(-2.0 * DsymetricInt21B(point, c.v), fh1B, DifferenceTolerance(fh1B))
          << "A " << t.slope << " B " << t.intercept << " t " << point;
      EXPECT_NEAR(2.0 * DsymetricInt12A(point, c.v), fh2A, DifferenceTolerance(fh2A))
          << "A " << t.slope << " B " << t.intercept << " t " << point;
      EXPECT_NEAR(2.0 * DsymetricInt12B(point, c.v), fh2B, DifferenceTolerance(fh2B))
          << "A " << t.slope << " B " << t.intercept << " t " << point;
    }
  }
}

TEST(symetricInt, IdenticalFormsGiveZeroAtTheIdentity) {
  // At A = 1, B = 0 the carried points A t + B and (t - B) / A are t exactly, so every difference
  // is exactly 0, whatever the points and weights.
  WorkingSet s = RealisticSet();
  s.ay = s.ax;
  s.by = s.bx;
  s.cy = s.cx;
  s.Install();
  EXPECT_EQ(F(1.0, 0.0), 0.0);
  const Gradient g = G(1.0, 0.0);
  EXPECT_EQ(g.dB, 0.0);
  EXPECT_EQ(g.dA, 0.0);
  // Away from the identity the same forms disagree.
  EXPECT_GT(F(1.1, 0.2), 0.0);
}

// A term that adds exactly 0.0 to every sum, added to the realistic set: F and the gradient must
// equal those of the set without it, bit for bit.
struct NothingAdded {
  const char* what;
  void (*add)(WorkingSet& s);
};
const NothingAdded kNothingAdded[] = {
    // With c = 1 both probabilities are 1 whatever a and b, so the item's difference and its
    // derivative factor (1 - c) are 0.
    {"an item with c of one",
     [](WorkingSet& s) { s.InsertItem(2, 1.7, -0.3, 1.0, 0.6, 1.9, 1.0); }},
    // A point of weight 0 on both scales.
    {"a point with zero weight",
     [](WorkingSet& s) {
       s.tx.insert(s.tx.begin() + 3, 2.9);
       s.wx.insert(s.wx.begin() + 3, 0.0);
       s.ty.insert(s.ty.begin() + 3, -3.4);
       s.wy.insert(s.wy.begin() + 3, 0.0);
     }},
};

TEST(symetricInt, TermsThatAddZeroContributeNothing) {
  const WorkingSet s = RealisticSet();
  for (const NothingAdded& added : kNothingAdded) {
    SCOPED_TRACE(added.what);
    WorkingSet with = s;
    added.add(with);
    for (const Trial& t : kTrials) {
      s.Install();
      const double f = F(t.slope, t.intercept);
      const Gradient g = G(t.slope, t.intercept);
      with.Install();
      EXPECT_EQ(F(t.slope, t.intercept), f) << "A " << t.slope << " B " << t.intercept;
      const Gradient gWith = G(t.slope, t.intercept);
      EXPECT_EQ(gWith.dB, g.dB) << "A " << t.slope << " B " << t.intercept;
      EXPECT_EQ(gWith.dA, g.dA) << "A " << t.slope << " B " << t.intercept;
    }
  }
}

TEST(symetricInt, WeightsAreUsedAsGiven) {
  // Scaling every weight by 4, a power of two, scales every product and every sum by 4 without
  // any new rounding: F and the gradient are exactly 4 times as large (no normalisation).
  const WorkingSet s = RealisticSet();
  WorkingSet scaled = s;
  for (double& w : scaled.wx) w *= 4.0;
  for (double& w : scaled.wy) w *= 4.0;
  for (const Trial& t : kTrials) {
    s.Install();
    const double f = F(t.slope, t.intercept);
    const Gradient g = G(t.slope, t.intercept);
    scaled.Install();
    EXPECT_EQ(F(t.slope, t.intercept), 4.0 * f) << "A " << t.slope << " B " << t.intercept;
    const Gradient gScaled = G(t.slope, t.intercept);
    EXPECT_EQ(gScaled.dB, 4.0 * g.dB) << "A " << t.slope << " B " << t.intercept;
    EXPECT_EQ(gScaled.dA, 4.0 * g.dA) << "A " << t.slope << " B " << t.intercept;
  }
}

TEST(symetricInt, NoItemsOrNoPointsGiveZero) {
  const WorkingSet s = RealisticSet();
  for (int which = 0; which < 2; ++which) {
    s.Install(kClassicHaebaraOptions, which == 0 ? 0 : -1, which == 1 ? 0 : -1);
    EXPECT_EQ(F(1.2, 0.3), 0.0) << (which == 0 ? "no items" : "no points");
    const Gradient g = G(1.2, 0.3);
    EXPECT_EQ(g.dB, 0.0) << (which == 0 ? "no items" : "no points");
    EXPECT_EQ(g.dA, 0.0) << (which == 0 ? "no items" : "no points");
  }
}

TEST(symetricInt, OverflowingExponentialsAddNothingToTheGradient) {
  // Two items far in the lower tail at every point either direction evaluates (a = 50, so every
  // exponent is 85 (b - argument)):
  //  - b = 25: the exponents exceed 1600, exp overflows to infinity;
  //  - b chosen so that the smallest exponent is 709.4: exp is finite (about 1.2e308) but
  //    (1 + E)^2, and E times 1.7 a, overflow.
  // In both, P equals c exactly and the derivative factor E / (1 + E)^2 is 0, so the gradient is
  // bit for bit that of the other items alone (each adds L * 0 = 0.0) and finite, while F gains
  // (cx - cy)^2 times the total weight of both scales for each tail item.
  const WorkingSet s = RealisticSet();
  for (const Trial& t : kTrials) {
    double largest = -1e300;
    for (double point : s.tx)
      largest = std::fmax(largest, std::fmax(point, t.slope * point + t.intercept));
    for (double point : s.ty)
      largest = std::fmax(largest, std::fmax(point, (point - t.intercept) / t.slope));
    const double nearLimitB = largest + 709.4 / 85.0;
    ASSERT_TRUE(std::isfinite(std::exp(85.0 * (nearLimitB - largest))));
    ASSERT_TRUE(std::isinf(std::exp(85.0 * (nearLimitB - largest)) * 1.7 * 50.0));

    WorkingSet withTail = s;
    withTail.InsertItem(1, 50.0, 25.0, 0.25, 50.0, 25.0, 0.15);
    withTail.InsertItem(4, 50.0, nearLimitB, 0.3, 50.0, nearLimitB, 0.1);

    s.Install();
    const double f = F(t.slope, t.intercept);
    const Gradient g = G(t.slope, t.intercept);
    withTail.Install();
    const double fWith = F(t.slope, t.intercept);
    const Gradient gWith = G(t.slope, t.intercept);

    EXPECT_TRUE(std::isfinite(gWith.dB) && std::isfinite(gWith.dA))
        << "A " << t.slope << " B " << t.intercept;
    EXPECT_EQ(gWith.dB, g.dB) << "A " << t.slope << " B " << t.intercept;
    EXPECT_EQ(gWith.dA, g.dA) << "A " << t.slope << " B " << t.intercept;
    double totalWeight = 0.0;
    for (double w : s.wx) totalWeight += w;
    for (double w : s.wy) totalWeight += w;
    const double expected = f + totalWeight * (0.1 * 0.1 + 0.2 * 0.2);
    EXPECT_NEAR(fWith, expected, 1e-13 * expected) << "A " << t.slope << " B " << t.intercept;
  }
}

}  // namespace
