// The criteria and gradients bit for bit: every evaluation, with every D, direction and thread
// count, equals (==, not a tolerance) a plain formula-by-formula version kept here, which computes
// everything afresh in the same order of operations; the gradient is checked both at the point of
// the criterion just evaluated (where the criteria reuse that evaluation's terms) and elsewhere.
// Whole fits on 2, 3 and 8 threads return the bits of the serial fit. So does every budget of kept
// terms (CriterionOptions::keptBytes), from none at all to all of them, on 1, 2 and 8 threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Numeric/IRT_scaling/CarriedTerms.h"
#include "Numeric/IRT_scaling/PointWorkers.h"
#include "Numeric/IRT_scaling/StockingLoss.h"
#include "Numeric/IRT_scaling/curveCriterion.h"
#include "Numeric/IRT_scaling/scaleTransform.h"
#include "Numeric/IRT_scaling/symetricInt.h"
#include "TestSupport.h"

namespace {

const bool kThrowsOnFatal = (qztest::ThrowOnFatalNumericReport(), true);

// --- the problem --------------------------------------------------------------------------------

struct Problem {
  std::vector<double> ax, bx, cx, ay, by, cy;  // new and old items, zero-based, same rows
  std::vector<double> tx, wx, ty, wy;          // new-scale and old-scale points and weights
  std::size_t items() const { return ax.size(); }
  std::size_t points() const { return ty.size(); }
};

// Noisy realistic items and points; with `extreme`, one item so steep and far that its
// exponentials overflow at some points (the gradients' vanishing factor) and one with c = 1.
Problem MakeProblem(int nItems, int nPoints, std::uint32_t seed, bool extreme) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  Problem p;
  for (int i = 0; i < nItems; i++) {
    p.ax.push_back(std::exp(0.3 * normal(rng)));
    p.bx.push_back(normal(rng));
    p.cx.push_back(0.1 + 0.15 * uniform(rng));
    p.ay.push_back(p.ax.back() / 1.1 * (1 + 0.05 * normal(rng)));
    p.by.push_back(1.1 * p.bx.back() + 0.2 + 0.08 * normal(rng));
    p.cy.push_back(p.cx.back() + 0.01 * normal(rng));
  }
  if (extreme && nItems >= 2) {
    p.ax[0] = p.ay[0] = 90.0;
    p.bx[0] = -3.5;
    p.by[0] = 4.5;
    p.cx[1] = p.cy[1] = 1.0;
  }
  for (int k = 0; k < nPoints; k++) {
    p.tx.push_back(1.3 * normal(rng));
    p.wx.push_back(uniform(rng));
    p.ty.push_back(0.2 + 1.4 * normal(rng));
    p.wy.push_back(uniform(rng));
  }
  return p;
}

// --- the plain versions -------------------------------------------------------------------------

double P(double theta, double a, double b, double c, double D) {
  return c + (1.0 - c) / (1.0 + std::exp((b - theta) * (D * a)));
}
bool Vanishes(double e) { return std::isinf((1.0 + e) * (1.0 + e)); }

struct Gradient {
  double dB, dA;
};

// Stocking-Lord: the old-scale term carries the new items (a / A, A b + B), the new-scale term
// sees the old items at A t + B.
double PlainStockingCriterion(const Problem& p, const CriterionOptions& o, double B, double A) {
  const double D = o.D;
  double oldTerm = 0.0;
  if (UsesOldScale(o.direction)) {
    for (std::size_t k = 0; k < p.points(); k++) {
      double Pt = 0.0, Py = 0.0;
      for (std::size_t i = 0; i < p.items(); i++)
        Pt += P(p.ty[k], p.ax[i] / A, A * p.bx[i] + B, p.cx[i], D);
      for (std::size_t i = 0; i < p.items(); i++) Py += P(p.ty[k], p.ay[i], p.by[i], p.cy[i], D);
      oldTerm += ((Py - Pt) * (Py - Pt)) * p.wy[k];
    }
  }
  if (!UsesNewScale(o.direction)) return oldTerm;
  double newTerm = 0.0;
  for (std::size_t k = 0; k < p.points(); k++) {
    double Pn = 0.0, Po = 0.0;
    for (std::size_t i = 0; i < p.items(); i++) Pn += P(p.tx[k], p.ax[i], p.bx[i], p.cx[i], D);
    for (std::size_t i = 0; i < p.items(); i++)
      Po += P(A * p.tx[k] + B, p.ay[i], p.by[i], p.cy[i], D);
    newTerm += (Pn - Po) * (Pn - Po) * p.wx[k];
  }
  return oldTerm + newTerm;
}

Gradient PlainStockingGradient(const Problem& p, const CriterionOptions& o, double B, double A) {
  const double D = o.D;
  double g1 = 0.0, g2 = 0.0;
  if (UsesOldScale(o.direction)) {
    for (std::size_t k = 0; k < p.points(); k++) {
      const double theta = p.ty[k];
      double Pt = 0.0, Py = 0.0;
      for (std::size_t i = 0; i < p.items(); i++)
        Pt += P(theta, p.ax[i] / A, A * p.bx[i] + B, p.cx[i], D);
      for (std::size_t i = 0; i < p.items(); i++) Py += P(theta, p.ay[i], p.by[i], p.cy[i], D);
      double pa = 0.0, pb = 0.0;
      for (std::size_t j = 0; j < p.items(); j++) {
        const double at = p.ax[j] / A;
        const double bt = A * p.bx[j] + B;
        const double e = std::exp((bt - theta) * (D * at));
        if (Vanishes(e)) continue;
        const double v = (p.cx[j] - 1) * (D * at) * e;
        pb = pb + v / ((1 + e) * (1 + e));
        pa = pa + (-v * (B - theta)) / (A * (1 + e) * (1 + e));
      }
      const double factor = -2 * (Py - Pt) * p.wy[k];
      g2 = g2 + factor * pa;
      g1 = g1 + factor * pb;
    }
  }
  if (UsesNewScale(o.direction)) {
    double gB = 0.0, gA = 0.0;
    for (std::size_t k = 0; k < p.points(); k++) {
      const double t = p.tx[k];
      const double u = A * t + B;
      double Pn = 0.0, Po = 0.0;
      for (std::size_t i = 0; i < p.items(); i++) Pn += P(t, p.ax[i], p.bx[i], p.cx[i], D);
      for (std::size_t i = 0; i < p.items(); i++) Po += P(u, p.ay[i], p.by[i], p.cy[i], D);
      double slopeSum = 0.0;
      for (std::size_t j = 0; j < p.items(); j++) {
        const double e = std::exp((p.by[j] - u) * (D * p.ay[j]));
        if (Vanishes(e)) continue;
        slopeSum += (1 - p.cy[j]) * (D * p.ay[j]) * e / ((1 + e) * (1 + e));
      }
      const double factor = -2 * (Pn - Po) * p.wx[k] * slopeSum;
      gB += factor;
      gA += factor * t;
    }
    g1 = g1 + gB;
    g2 = g2 + gA;
  }
  return {g1, g2};
}

// Haebara: item by item, P(t; new) - P(A t + B; old) on the new scale and P((t - B) / A; new) -
// P(t; old) on the old scale.
double PlainHaebaraCriterion(const Problem& p, const CriterionOptions& o, double B, double A) {
  const double D = o.D;
  double newScale = 0.0, oldScale = 0.0;
  for (std::size_t k = 0; k < p.points(); k++) {
    if (UsesNewScale(o.direction)) {
      const double u = A * p.tx[k] + B;
      double sum = 0.0;
      for (std::size_t i = 0; i < p.items(); i++) {
        const double d =
            P(p.tx[k], p.ax[i], p.bx[i], p.cx[i], D) - P(u, p.ay[i], p.by[i], p.cy[i], D);
        sum += d * d;
      }
      newScale += sum * p.wx[k];
    }
    if (UsesOldScale(o.direction)) {
      const double v = (p.ty[k] - B) / A;
      double sum = 0.0;
      for (std::size_t i = 0; i < p.items(); i++) {
        const double d =
            P(v, p.ax[i], p.bx[i], p.cx[i], D) - P(p.ty[k], p.ay[i], p.by[i], p.cy[i], D);
        sum += d * d;
      }
      oldScale += sum * p.wy[k];
    }
  }
  return newScale + oldScale;
}

Gradient PlainHaebaraGradient(const Problem& p, const CriterionOptions& o, double B, double A) {
  const double D = o.D;
  double s21A = 0.0, s12A = 0.0, s21B = 0.0, s12B = 0.0;
  for (std::size_t k = 0; k < p.points(); k++) {
    if (UsesNewScale(o.direction)) {
      const double t = p.tx[k];
      const double u = A * t + B;
      double sumA = 0.0, sumB = 0.0;
      for (std::size_t i = 0; i < p.items(); i++) {
        const double L = P(t, p.ax[i], p.bx[i], p.cx[i], D) - P(u, p.ay[i], p.by[i], p.cy[i], D);
        const double E = std::exp(-D * (u - p.by[i]) * p.ay[i]);
        const double DA =
            Vanishes(E) ? 0.0 : E * D * p.ay[i] * (1 - p.cy[i]) * t / ((1 + E) * (1 + E));
        const double DB = Vanishes(E) ? 0.0 : E * D * p.ay[i] * (1 - p.cy[i]) / ((1 + E) * (1 + E));
        sumA += L * DA;
        sumB += L * DB;
      }
      s21A += sumA * p.wx[k];
      s21B += sumB * p.wx[k];
    }
    if (UsesOldScale(o.direction)) {
      const double t = p.ty[k];
      const double v = (t - B) / A;
      double sumA = 0.0, sumB = 0.0;
      for (std::size_t i = 0; i < p.items(); i++) {
        const double L = P(v, p.ax[i], p.bx[i], p.cx[i], D) - P(t, p.ay[i], p.by[i], p.cy[i], D);
        const double E = std::exp(-D * (v - p.bx[i]) * p.ax[i]);
        const double DA =
            Vanishes(E) ? 0.0
                        : -D * p.ax[i] * (1 - p.cx[i]) * (t - B) * E / ((1 + E) * (1 + E) * A * A);
        const double DB =
            Vanishes(E) ? 0.0 : -D * p.ax[i] * (1 - p.cx[i]) * E / ((1 + E) * (1 + E) * A);
        sumA += L * DA;
        sumB += L * DB;
      }
      s12A += sumA * p.wy[k];
      s12B += sumB * p.wy[k];
    }
  }
  return {2.0 * s12B + (-2.0) * s21B, 2.0 * s12A + (-2.0) * s21A};
}

// --- the library's, loaded --------------------------------------------------------------------

OneBasedArray View(const std::vector<double>& v) { return OneBasedArray{v.data()}; }

struct Evaluator {
  virtual ~Evaluator() = default;
  virtual double Criterion(double B, double A) = 0;
  virtual Gradient GradientAt(double B, double A) = 0;
};

class StockingEvaluator : public Evaluator {
 public:
  StockingEvaluator(const Problem& p, const CriterionOptions& o)
      : newColumns_{p.ax.data(), p.bx.data(), p.cx.data()},
        oldColumns_{p.ay.data(), p.by.data(), p.cy.data()},
        work_(3 * p.items()) {
    const StockingNewScale newScale{static_cast<std::int32_t>(p.points()), p.tx.data(),
                                    p.wx.data()};
    LoadStockingCriterion(static_cast<std::int32_t>(p.items()),
                          static_cast<std::int32_t>(p.points()), newColumns_, oldColumns_,
                          p.ty.data(), p.wy.data(), work_.data(), o, newScale);
  }
  double Criterion(double B, double A) override {
    const double x[3] = {0.0, B, A};
    return funcLossSL_C(x);
  }
  Gradient GradientAt(double B, double A) override {
    const double x[3] = {0.0, B, A};
    double g[3];
    DfuncLossSL_E(x, g);
    return {g[1], g[2]};
  }

 private:
  const double* newColumns_[3];
  const double* oldColumns_[3];
  std::vector<double> work_;
};

class HaebaraEvaluator : public Evaluator {
 public:
  HaebaraEvaluator(const Problem& p, const CriterionOptions& o) {
    LoadHaebaraCriterion(static_cast<std::int32_t>(p.items()),
                         static_cast<std::int32_t>(p.points()), View(p.ax), View(p.bx), View(p.cx),
                         View(p.ay), View(p.by), View(p.cy), View(p.tx), View(p.wx), View(p.ty),
                         View(p.wy), o);
  }
  ~HaebaraEvaluator() override {
    LoadHaebaraCriterion(0, 0, {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
  }
  double Criterion(double B, double A) override {
    const double x[3] = {0.0, B, A};
    return symetricInt(x);
  }
  Gradient GradientAt(double B, double A) override {
    const double x[3] = {0.0, B, A};
    double g[3];
    DsymetricInt(x, g);
    return {g[1], g[2]};
  }
};

// --- the cases ----------------------------------------------------------------------------------

struct Size {
  int items, points;
  bool extreme;
};
// From one item at one point to sizes where the points are shared out: 13 x 4001 in ranges that
// do not divide evenly, 40 x 2100 with 8 threads each taking a share.
const Size kSizes[] = {
    {1, 1, false}, {5, 13, true}, {37, 250, true}, {13, 4001, true}, {40, 2100, false}};
const double kDs[] = {1.7, 1.0, 1.702};
const CurveDirection kDirections[] = {CurveDirection::symmetric, CurveDirection::oldScale,
                                      CurveDirection::newScale};
const std::int32_t kThreads[] = {1, 2, 3, 8};

// Coefficients in the order a minimiser visits them: a criterion, the gradient at that very point,
// then points the criterion never saw, then back to a criterion point; a criterion where only a
// gradient was, twice at one point (as the fit's report does), and the intercept -0.0 too.
struct Visit {
  bool criterion;
  double B, A;
};
const Visit kVisits[] = {{true, 0.17, 1.08},  {false, 0.17, 1.08}, {false, 0.3, 0.9},
                         {true, 0.3, 0.9},    {true, 0.3, 0.9},    {true, -0.0, 1.25},
                         {false, -0.0, 1.25}, {false, 0.0, 1.25},  {true, -0.0, 1.25},
                         {true, -0.4, 0.75},  {true, 0.2, 1.1},    {false, -0.4, 0.75},
                         {false, 0.2, 1.1}};

// " criterion at B .. A ..", or " gradient ...".
std::string VisitName(const Visit& visit) {
  return std::string(visit.criterion ? " criterion" : " gradient") + " at B " +
         std::to_string(visit.B) + " A " + std::to_string(visit.A);
}

std::string Describe(const char* criterion, const Size& size, double D, CurveDirection direction,
                     std::int32_t threads, const Visit& visit) {
  return std::string(criterion) + " items " + std::to_string(size.items) + " points " +
         std::to_string(size.points) + " D " + std::to_string(D) + " direction " +
         std::to_string(static_cast<int>(direction)) + " threads " + std::to_string(threads) +
         VisitName(visit);
}

// The library's criterion or gradient at each of `visits`, in turn, against the plain formulas;
// describe(visit) names a visit in a failure.
template <typename Visits, typename Plain, typename PlainGradient, typename Describer>
void ExpectPlainAtVisits(Evaluator& library, const Problem& p, const CriterionOptions& o,
                         const Visits& visits, Plain plain, PlainGradient plainGradient,
                         const Describer& describe) {
  for (const Visit& visit : visits) {
    const std::string what = describe(visit);
    if (visit.criterion) {
      EXPECT_EQ(library.Criterion(visit.B, visit.A), plain(p, o, visit.B, visit.A)) << what;
    } else {
      const Gradient got = library.GradientAt(visit.B, visit.A);
      const Gradient expected = plainGradient(p, o, visit.B, visit.A);
      EXPECT_EQ(got.dB, expected.dB) << what;
      EXPECT_EQ(got.dA, expected.dA) << what;
    }
  }
}

template <typename Plain, typename PlainGradient>
void ExpectPlainBits(const char* name, Evaluator& library, const Problem& p,
                     const CriterionOptions& o, const Size& size, Plain plain,
                     PlainGradient plainGradient) {
  ExpectPlainAtVisits(library, p, o, kVisits, plain, plainGradient, [&](const Visit& visit) {
    return Describe(name, size, o.D, o.direction, o.threads, visit);
  });
}

TEST(CriteriaBits, StockingLordEqualsThePlainFormulasForEveryDDirectionAndThreadCount) {
  for (const Size& size : kSizes) {
    const Problem p = MakeProblem(size.items, size.points, 11u + size.points, size.extreme);
    for (double D : kDs) {
      for (CurveDirection direction : kDirections) {
        for (std::int32_t threads : kThreads) {
          CriterionOptions o{D, direction};
          o.threads = threads;
          StockingEvaluator library(p, o);
          ExpectPlainBits("Stocking-Lord", library, p, o, size, PlainStockingCriterion,
                          PlainStockingGradient);
        }
      }
    }
  }
}

TEST(CriteriaBits, HaebaraEqualsThePlainFormulasForEveryDDirectionAndThreadCount) {
  for (const Size& size : kSizes) {
    const Problem p = MakeProblem(size.items, size.points, 23u + size.points, size.extreme);
    for (double D : kDs) {
      for (CurveDirection direction : kDirections) {
        for (std::int32_t threads : kThreads) {
          CriterionOptions o{D, direction};
          o.threads = threads;
          HaebaraEvaluator library(p, o);
          ExpectPlainBits("Haebara", library, p, o, size, PlainHaebaraCriterion,
                          PlainHaebaraGradient);
        }
      }
    }
  }
}

// --- budgets --------------------------------------------------------------------------------

// The plain values at every visit, for one problem and options.
struct PlainValues {
  std::vector<double> criterion;
  std::vector<Gradient> gradient;
};

template <typename Plain, typename PlainGradient>
PlainValues PlainAtVisits(const Problem& p, const CriterionOptions& o, Plain plain,
                          PlainGradient plainGradient) {
  PlainValues values;
  for (const Visit& visit : kVisits) {
    values.criterion.push_back(visit.criterion ? plain(p, o, visit.B, visit.A) : 0.0);
    values.gradient.push_back(visit.criterion ? Gradient{0.0, 0.0}
                                              : plainGradient(p, o, visit.B, visit.A));
  }
  return values;
}

void ExpectValuesAtVisits(Evaluator& library, const PlainValues& expected,
                          const std::string& what) {
  for (std::size_t v = 0; v < std::size(kVisits); v++) {
    const Visit& visit = kVisits[v];
    const std::string at = what + VisitName(visit);
    if (visit.criterion) {
      EXPECT_EQ(library.Criterion(visit.B, visit.A), expected.criterion[v]) << at;
    } else {
      const Gradient got = library.GradientAt(visit.B, visit.A);
      EXPECT_EQ(got.dB, expected.gradient[v].dB) << at;
      EXPECT_EQ(got.dA, expected.gradient[v].dA) << at;
    }
  }
}

// Which ways of keeping the terms the budget cases below reached.
struct LayoutsSeen {
  bool nothingStored = false;  // no storage: blocks on the stack, fixed curves computed anew
  bool blocksOnly = false;     // storage for the fixed curves and a block, no point kept
  bool someKept = false;       // the first points kept, the others in blocks
  bool severalBlocks = false;  // more than one block of points after the kept ones
  bool allKept = false;        // every point kept, as without a budget
  void See(const KeptTermsLayout& layout, std::int32_t points) {
    const std::int32_t kept = std::max(layout.keptOldPoints, layout.keptNewPoints);
    if (!layout.stored) nothingStored = true;
    if (layout.stored && kept == 0 && points > 0) blocksOnly = true;
    if (layout.stored && kept > 0 && kept < points) someKept = true;
    if (layout.blockPoints > 0 && points - kept > layout.blockPoints) severalBlocks = true;
    if (layout.stored && kept == points) allKept = true;
  }
  void ExpectEveryWay(const char* criterion) const {
    EXPECT_TRUE(nothingStored) << criterion;
    EXPECT_TRUE(blocksOnly) << criterion;
    EXPECT_TRUE(someKept) << criterion;
    EXPECT_TRUE(severalBlocks) << criterion;
    EXPECT_TRUE(allKept) << criterion;
  }
};

// Budgets from none at all to all the terms: 1 byte (nothing can be stored), the fixed curves
// (`curveBytes`, Stocking-Lord's 8 bytes per point of each scale used, and the one spare double)
// with room for a block of a few points but for no point's terms, 2,000 bytes, fractions of what
// the criterion keeps without a budget, and that much less one double (every point but the last
// few kept).
std::vector<std::size_t> Budgets(std::size_t unbounded, std::size_t curveBytes) {
  return {1,
          curveBytes + sizeof(double) + 200,
          2000,
          unbounded / 8,
          unbounded / 3,
          unbounded - sizeof(double),
          unbounded};
}

const std::int32_t kBudgetThreads[] = {1, 2, 8};

std::string DescribeBudget(const char* criterion, const Size& size, CurveDirection direction,
                           std::int32_t threads, std::size_t budget) {
  return std::string(criterion) + " items " + std::to_string(size.items) + " points " +
         std::to_string(size.points) + " direction " + std::to_string(static_cast<int>(direction)) +
         " threads " + std::to_string(threads) + " budget " + std::to_string(budget);
}

// One criterion's evaluator (`Library`) against its plain formulas at every visit, for every size,
// direction, budget between none and every term (the fixed curves at least `curveBytes` of a
// problem and direction) and thread count; every way of keeping the terms is met.
template <typename Library, typename Plain, typename PlainGradient, typename KeptTerms,
          typename CurveBytes>
void ExpectEveryBudgetAndThreadCount(const char* criterion, std::uint32_t seed, Plain plain,
                                     PlainGradient plainGradient, KeptTerms keptTerms,
                                     CurveBytes curveBytes) {
  LayoutsSeen seen;
  for (const Size& size : kSizes) {
    const Problem p = MakeProblem(size.items, size.points, seed + size.points, size.extreme);
    for (CurveDirection direction : kDirections) {
      const CriterionOptions classic{1.7, direction};
      const PlainValues expected = PlainAtVisits(p, classic, plain, plainGradient);
      std::size_t unbounded = 0;
      {
        Library library(p, classic);
        unbounded = keptTerms().bytes;
      }
      for (std::size_t budget : Budgets(unbounded, curveBytes(p, direction))) {
        for (std::int32_t threads : kBudgetThreads) {
          CriterionOptions o = classic;
          o.threads = threads;
          o.keptBytes = budget;
          Library library(p, o);
          seen.See(keptTerms(), size.points);
          ExpectValuesAtVisits(library, expected,
                               DescribeBudget(criterion, size, direction, threads, budget));
        }
      }
    }
  }
  seen.ExpectEveryWay(criterion);
}

TEST(CriteriaBits, StockingLordEqualsThePlainFormulasForEveryBudgetAndThreadCount) {
  // Stocking-Lord keeps the fixed form's curve at every point of each scale it uses.
  const auto curveBytes = [](const Problem& p, CurveDirection direction) {
    return sizeof(double) * p.points() *
           ((UsesOldScale(direction) ? 1 : 0) + (UsesNewScale(direction) ? 1 : 0));
  };
  ExpectEveryBudgetAndThreadCount<StockingEvaluator>("Stocking-Lord", 11u, PlainStockingCriterion,
                                                     PlainStockingGradient, StockingKeptTerms,
                                                     curveBytes);
}

TEST(CriteriaBits, HaebaraEqualsThePlainFormulasForEveryBudgetAndThreadCount) {
  const auto noCurves = [](const Problem&, CurveDirection) { return std::size_t{0}; };
  ExpectEveryBudgetAndThreadCount<HaebaraEvaluator>(
      "Haebara", 23u, PlainHaebaraCriterion, PlainHaebaraGradient, HaebaraKeptTerms, noCurves);
}

TEST(CriteriaBits, TheBudgetBoundsTheStorageAndLeavesSmallFitsAsTheyWere) {
  // 40 items on 200,000 points of each scale: every term would take 266 MB (Haebara) and 70 MB
  // (Stocking-Lord); the default budget of 48 MiB keeps the first points' terms only.
  const Problem big = MakeProblem(40, 200000, 3u, false);
  {
    HaebaraEvaluator library(big, kClassicHaebaraOptions);
    const KeptTermsLayout layout = HaebaraKeptTerms();
    EXPECT_TRUE(layout.stored);
    EXPECT_LE(layout.bytes, kKeptBytesFloor);
    EXPECT_GT(layout.keptOldPoints, 37000);
    EXPECT_LT(layout.keptOldPoints, 37900);
    EXPECT_GT(layout.blockPoints, 0);
  }
  {
    StockingEvaluator library(big, kClassicStockingOptions);
    const KeptTermsLayout layout = StockingKeptTerms();
    EXPECT_TRUE(layout.stored);
    EXPECT_LE(layout.bytes, kKeptBytesFloor);
    EXPECT_GT(layout.keptOldPoints, 140000);
    EXPECT_LT(layout.keptOldPoints, 143000);
  }
  // 40 items on 2,100 points: everything kept, in one block of today's size.
  const Problem small = MakeProblem(40, 2100, 3u, false);
  {
    HaebaraEvaluator library(small, kClassicHaebaraOptions);
    const KeptTermsLayout layout = HaebaraKeptTerms();
    EXPECT_EQ(layout.keptOldPoints, 2100);
    EXPECT_EQ(layout.blockPoints, 0);
    EXPECT_EQ(layout.bytes, ((4 * 40 + 6) * 2100 + 1) * sizeof(double));
  }
  {
    StockingEvaluator library(small, kClassicStockingOptions);
    const KeptTermsLayout layout = StockingKeptTerms();
    EXPECT_EQ(layout.keptOldPoints, 2100);
    EXPECT_EQ(layout.blockPoints, 0);
    EXPECT_EQ(layout.bytes, ((40 + 4) * 2100 + 1) * sizeof(double));
  }
}

TEST(CriteriaBits, ExtremeItemsReachTheVanishingFactor) {
  // The extreme item's exponential overflows at some old point for the trial coefficients, so the
  // cases above run the branch that drops its term.
  const Problem p = MakeProblem(5, 13, 11u + 13, true);
  bool overflows = false;
  for (double t : p.ty) overflows |= Vanishes(std::exp((p.by[0] - t) * (1.7 * p.ay[0])));
  EXPECT_TRUE(overflows);
}

// --- gradients computed ahead -------------------------------------------------------------------

// Past the budget a criterion evaluation whose running sum stays within the criterion at the last
// gradient's point computes its gradient with it, and one whose sum passes it stops doing so, near
// its end or at its start. The criteria and the gradients at such points, and at the iterate
// again, are the plain bits on every budget that leaves points unkept and every thread count.
template <typename Library, typename Plain, typename PlainGradient, typename KeptTerms>
void ExpectGradientsAheadArePlain(const char* criterion, Plain plain, PlainGradient plainGradient,
                                  KeptTerms keptTerms) {
  const Size size{13, 4001, true};
  const Problem p = MakeProblem(size.items, size.points, 5u, size.extreme);
  for (CurveDirection direction : kDirections) {
    const CriterionOptions classic{1.7, direction};
    // The iterate, and points along its gradient: a little above (the running sum passes the
    // iterate's criterion only at the last points), far above, and below.
    const double B0 = 0.3;
    const double A0 = 0.9;
    const double bound = plain(p, classic, B0, A0);
    const Gradient g = plainGradient(p, classic, B0, A0);
    const double norm = std::hypot(g.dB, g.dA);
    const auto along = [&](double h) {
      return Visit{true, B0 + h * g.dB / norm, A0 + h * g.dA / norm};
    };
    double h = 0.1;
    while (plain(p, classic, along(h).B, along(h).A) > 1.001 * bound) h /= 2;
    const Visit above = along(h);
    double far = 0.25;
    while (far < 4 && plain(p, classic, along(far).B, along(far).A) <= 2 * bound) far *= 2;
    const Visit farAbove = along(far);
    const Visit below = along(-h);
    ASSERT_GT(plain(p, classic, above.B, above.A), bound) << criterion;
    ASSERT_GT(plain(p, classic, farAbove.B, farAbove.A), 2 * bound) << criterion;
    ASSERT_LT(plain(p, classic, below.B, below.A), bound) << criterion;
    const Visit iterate{false, B0, A0};
    const auto gradientAt = [](Visit v) { return Visit{false, v.B, v.A}; };
    const Visit visits[] = {
        iterate, above, gradientAt(above), iterate, farAbove, gradientAt(farAbove),
        iterate, below, gradientAt(below), below,   iterate};
    std::size_t unbounded = 0;
    {
      Library library(p, classic);
      unbounded = keptTerms().bytes;
    }
    for (std::size_t budget : {std::size_t{1}, std::size_t{2000}, unbounded / 8, unbounded / 3}) {
      for (std::int32_t threads : {1, 3}) {
        CriterionOptions o = classic;
        o.threads = threads;
        o.keptBytes = budget;
        Library library(p, o);
        ASSERT_LT(std::max(keptTerms().keptOldPoints, keptTerms().keptNewPoints), size.points);
        ExpectPlainAtVisits(library, p, o, visits, plain, plainGradient, [&](const Visit& visit) {
          return DescribeBudget(criterion, size, direction, threads, budget) + VisitName(visit);
        });
      }
    }
  }
}

TEST(CriteriaBits, StockingLordGradientsComputedAheadAreThePlainBits) {
  ExpectGradientsAheadArePlain<StockingEvaluator>("Stocking-Lord", PlainStockingCriterion,
                                                  PlainStockingGradient, StockingKeptTerms);
}

TEST(CriteriaBits, HaebaraGradientsComputedAheadAreThePlainBits) {
  ExpectGradientsAheadArePlain<HaebaraEvaluator>("Haebara", PlainHaebaraCriterion,
                                                 PlainHaebaraGradient, HaebaraKeptTerms);
}

// --- whole fits ---------------------------------------------------------------------------------

struct FitResult {
  std::int16_t status;
  double slope, intercept;
  FitReport report;
};

FitResult Fit(std::int16_t method, const Problem& p, std::int32_t nWork,
              const CriterionOptions& o) {
  FitResult r{-1, 1.05, 0.15, {}};
  const auto n = static_cast<std::int32_t>(p.points());
  r.status = scaleTransform(method, static_cast<std::int32_t>(p.items()), n, n, nWork, View(p.ax),
                            View(p.bx), View(p.cx), View(p.ay), View(p.by), View(p.cy), View(p.tx),
                            View(p.ty), View(p.wx), View(p.wy), r.slope, r.intercept, o, &r.report);
  return r;
}

TEST(CriteriaBits, FitsOnSeveralThreadsReturnTheSerialBits) {
  struct Case {
    std::int16_t method;
    CriterionOptions options;
    std::int32_t nWork;
  };
  const Case cases[] = {{stockingGiven, {1.7, CurveDirection::oldScale}, 0},
                        {stockingGiven, {1.0, CurveDirection::symmetric}, 0},
                        {haebaraGiven, {1.7, CurveDirection::symmetric}, 0},
                        {haebaraGiven, {1.702, CurveDirection::newScale}, 0},
                        {haebaraGrid, {1.7, CurveDirection::symmetric}, 50}};
  for (const Size& size : {Size{12, 300, false}, Size{40, 2100, false}}) {
    const Problem p = MakeProblem(size.items, size.points, 5u + size.items, false);
    // Helpers kept across every fit of this size, as the link layer keeps them for its fits.
    const std::unique_ptr<PointWorkers> shared =
        MakePointWorkers(4, 2 * static_cast<std::int64_t>(size.items) * size.points);
    for (const Case& c : cases) {
      const std::int32_t nWork = c.nWork != 0 ? c.nWork : size.points;
      const FitResult serial = Fit(c.method, p, nWork, c.options);
      ASSERT_EQ(serial.status, 0);
      // The data are noisy: the fit moved away from its start.
      EXPECT_GT(std::fabs(serial.slope - 1.05) + std::fabs(serial.intercept - 0.15), 1e-4);
      const auto expectSerialBits = [&](const CriterionOptions& o, const std::string& on) {
        const FitResult parallel = Fit(c.method, p, nWork, o);
        const std::string what = "method " + std::to_string(c.method) + " items " +
                                 std::to_string(size.items) + " " + on;
        EXPECT_EQ(parallel.status, 0) << what;
        EXPECT_EQ(parallel.slope, serial.slope) << what;
        EXPECT_EQ(parallel.intercept, serial.intercept) << what;
        EXPECT_EQ(parallel.report.iterations, serial.report.iterations) << what;
        EXPECT_EQ(parallel.report.criterion, serial.report.criterion) << what;
        EXPECT_EQ(parallel.report.gradientSlope, serial.report.gradientSlope) << what;
      };
      for (std::int32_t threads : {2, 3, 8}) {
        CriterionOptions o = c.options;
        o.threads = threads;
        expectSerialBits(o, "threads " + std::to_string(threads));
      }
      // Budgets that keep nothing at all, and a few points' terms only.
      for (std::size_t budget : {std::size_t{1}, std::size_t{60000}}) {
        for (std::int32_t threads : {1, 2, 8}) {
          CriterionOptions o = c.options;
          o.threads = threads;
          o.keptBytes = budget;
          expectSerialBits(
              o, "threads " + std::to_string(threads) + " budget " + std::to_string(budget));
        }
      }
      CriterionOptions o = c.options;
      o.workers = shared.get();
      expectSerialBits(o, "on the shared helpers");
    }
  }
}

}  // namespace
