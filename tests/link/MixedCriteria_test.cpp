// The mixed-format criteria and gradients against plain nested loops that carry the items instead
// of the points (MixedFixtures.h) and against central differences, in every direction and both
// weight modes; on all-3PL forms against the classic engine's criteria; the same bits on any
// thread count and with the fixed terms evaluated afresh; every unusable problem a failure value.
#include "link/fit/MixedCriteria.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "MixedFixtures.h"
#include "Numeric/IRT_scaling/StockingLoss.h"
#include "Numeric/IRT_scaling/curveCriterion.h"
#include "Numeric/IRT_scaling/symetricInt.h"
#include "TestSupport.h"
#include "link/Names.h"

namespace {

using qz::Direction;
using qz::Method;

// ClassicCriterion and the calls of PlainMixedCriterion treat a method other than haebara as
// Stocking-Lord, so a third method added here would be compared with the wrong reference values.
constexpr Method kCurveMethods[] = {Method::stockingLord, Method::haebara};
// Coefficients away from the minimum, so that the gaps are not small.
struct Trial {
  // A multiplies and B shifts. The evaluator takes them in this order but returns the derivatives
  // the other way round, gB before gA, so swapped pointers would compile and give wrong gradients.
  double A, B;
};
// The thread-count test also relies on the first two entries giving different criterion values.
constexpr Trial kTrials[] = {{1.07, -0.22}, {0.83, 0.41}, {1.31, -0.55}};

std::string Label(Method method, Direction direction, bool perScale) {
  return std::string(qz::MethodKey(method)) + " " + qz::DirectionWord(direction) +
         (perScale ? " per-scale" : " as given");
}

TEST(MixedCriteria, CriterionAndGradientMatchPlainLoopsAndDifferences) {
  const qztest::MixedForms forms = qztest::NoisyMixedForms();
  for (const Method method : kCurveMethods) {
    for (const Direction direction : qztest::kDirections) {
      for (const bool perScale : {false, true}) {
        // D is 1.702 here while the problems built without a D are compared at 1.7, so a constant
        // fixed inside the evaluator would show up as a mismatch in this test.
        const qz::MixedProblem problem = qztest::ProblemOf(forms, direction, perScale, 1.702);
        // One evaluator serves the three trials in turn, so a value it keeps from one pair of
        // coefficients must not leak into the next.
        qz::MixedEvaluator evaluator(method, problem);
        ASSERT_EQ(evaluator.failure(), "");
        const bool haebara = method == Method::haebara;
        for (const Trial& t : kTrials) {
          const std::string label = Label(method, direction, perScale) + " at " +
                                    std::to_string(t.A) + ", " + std::to_string(t.B);
          double gB = 0.0, gA = 0.0;
          const double F = evaluator.Evaluate(t.A, t.B, &gB, &gA);
          // The reference takes A and B as arguments because the differences below call it again
          // at four shifted points.
          const auto plain = [&](double A, double B) {
            return qztest::PlainMixedCriterion(haebara, forms, direction, perScale, A, B, 1.702);
          };
          // The tolerance is relative to F, which works because the trials lie away from the
          // minimum; at an exact fit F would be 0 and leave no room for rounding.
          EXPECT_NEAR(F, plain(t.A, t.B), 1e-12 * F) << label;
          // For a central difference the truncation error goes with h squared, about 1e-12, and
          // the rounding error with 1e-16 / h, about 1e-10 of F. Both stay well under the 1e-7
          // allowed below; a much smaller h would let the rounding error grow past it.
          constexpr double h = 1e-6;
          const double dB = (plain(t.A, t.B + h) - plain(t.A, t.B - h)) / (2 * h);
          const double dA = (plain(t.A + h, t.B) - plain(t.A - h, t.B)) / (2 * h);
          // The two derivatives share one scale, so that a derivative that happens to be close to
          // 0 is judged by the size of the other instead of by its own vanishing size.
          const double scale = std::fabs(dA) + std::fabs(dB);
          EXPECT_NEAR(gB, dB, 1e-7 * scale) << label;
          EXPECT_NEAR(gA, dA, 1e-7 * scale) << label;
        }
      }
    }
  }
}

TEST(MixedCriteria, FarCoefficientsAndStepsGiveFiniteValues) {
  qztest::MixedForms forms = qztest::NoisyMixedForms();
  // The item goes to the end of both lists with three steps each, because common items are paired
  // by position and must agree in model and category count. With A = 0.02 its slope becomes 41.5 /
  // 0.02 = 2075. At the added old point 40 with B = 35 its first step lies at 0.02 * -2 + 35 =
  // 34.96, which gives an exponent near 1.7 * 2075 * 5.04 = 17779 from that step alone.
  forms.newCommon.push_back({"S", 41.5, 0.0, 0.0, qz::ItemModel::gpcm, {-2.0, 9.5, 0.3}});
  forms.oldCommon.push_back({"S", 37.0, 0.0, 0.0, qz::ItemModel::gpcm, {-1.6, 8.0, 0.2}});
  // A point and its weight are added together on each scale; a point without a weight would make
  // the problem unusable and the criterion NaN.
  qztest::EditValues(forms.oldScale.points, [](std::vector<double>& v) { v.push_back(40.0); });
  qztest::EditValues(forms.oldScale.weights, [](std::vector<double>& v) { v.push_back(0.5); });
  qztest::EditValues(forms.newScale.points, [](std::vector<double>& v) { v.push_back(-40.0); });
  qztest::EditValues(forms.newScale.weights, [](std::vector<double>& v) { v.push_back(0.7); });
  // A carried item almost a step (A = 0.02: its exponents reach 1e5, past what even the plain
  // long-double ratio holds), and one spread out far from every point (A = 40).
  for (const Trial& t : {Trial{0.02, 35.0}, Trial{40.0, -30.0}}) {
    for (const Method method : kCurveMethods) {
      for (const Direction direction : qztest::kDirections) {
        const std::string label = Label(method, direction, true) + " at A " + std::to_string(t.A);
        const qz::MixedProblem problem = qztest::ProblemOf(forms, direction, true);
        double gB = 0.0, gA = 0.0;
        const double F = qz::MixedCriterion(method, problem, t.A, t.B, &gB, &gA);
        // This comes before the comparisons because a NaN or infinite F would also spoil the
        // tolerance computed from it.
        ASSERT_TRUE(std::isfinite(F) && std::isfinite(gB) && std::isfinite(gA)) << label;
        EXPECT_GT(F, 0.0) << label;
        // For A = 0.02 the checks end with finite and positive, since the plain reference cannot
        // hold those exponents. A = 40 goes on to the comparison of values.
        if (t.A < 1.0) continue;
        EXPECT_NEAR(F,
                    qztest::PlainMixedCriterion(method == Method::haebara, forms, direction, true,
                                                t.A, t.B, 1.7),
                    1e-11 * F)
            << label;
      }
    }
  }
}

// --- all-3PL forms against the classic engine -----------------------------------------------

OneBasedArray View(const std::vector<double>& v) { return OneBasedArray{v.data()}; }

// A direction that is neither of the two one-sided ones falls through to symmetric.
CurveDirection ClassicDirection(Direction direction) {
  if (direction == Direction::oldScale) return CurveDirection::oldScale;
  if (direction == Direction::newScale) return CurveDirection::newScale;
  return CurveDirection::symmetric;
}

// The classic engine takes one array per parameter instead of a list of items. The steps are not
// copied, so a polytomous item would lose its thresholds here; the caller cuts the forms down to
// their 3PL items first.
struct Columns {
  explicit Columns(const std::vector<qz::Item>& items) {
    for (const qz::Item& item : items) {
      a.push_back(item.a);
      b.push_back(item.b);
      c.push_back(item.c);
    }
  }
  std::vector<double> a, b, c;
};

// The classic criterion and gradient of `method` on the forms' 3PL columns at (A, B).
double ClassicCriterion(Method method, const qztest::MixedForms& forms, Direction direction,
                        double A, double B, double g[3]) {
  // The views and pointers handed to the classic engine point into x and y, so both must live
  // until the criterion and its gradient have been computed.
  const Columns x(forms.newCommon), y(forms.oldCommon);
  const std::vector<double>& tx = forms.newScale.points;
  const std::vector<double>& wx = forms.newScale.weights;
  const std::vector<double>& ty = forms.oldScale.points;
  const std::vector<double>& wy = forms.oldScale.weights;
  const CriterionOptions options{1.7, ClassicDirection(direction)};
  const std::int32_t n = static_cast<std::int32_t>(x.a.size());
  // The classic functions count from 1: p[1] is B and p[2] is A, and the gradient comes back in
  // the same slots of g. Slot 0 is a filler.
  const double p[3] = {0.0, B, A};
  if (method == Method::haebara) {
    LoadHaebaraCriterion(n, static_cast<std::int32_t>(ty.size()), View(x.a), View(x.b), View(x.c),
                         View(y.a), View(y.b), View(y.c), View(tx), View(wx), View(ty), View(wy),
                         options);
    // The function receives nothing but p, so the items, points and weights have to be loaded
    // before this call and the gradient call after it.
    const double F = symetricInt(p);
    DsymetricInt(p, g);
    // An empty problem is loaded only after F and g have been computed. The arrays of x and y end
    // with this function, and the views into them lose their meaning with it.
    LoadHaebaraCriterion(0, 0, {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
    return F;
  }
  const double* newColumns[3] = {x.a.data(), x.b.data(), x.c.data()};
  const double* oldColumns[3] = {y.a.data(), y.b.data(), y.c.data()};
  // Three doubles for each common item, passed as a bare pointer, so the vector has to outlive
  // both calls at the end of the function.
  std::vector<double> work(3 * x.a.size());
  // The old scale goes in as plain arguments and the new scale through this struct. As in the
  // Haebara branch, the weights are passed on without dividing them by their sum.
  const StockingNewScale newScale{static_cast<std::int32_t>(tx.size()), tx.data(), wx.data()};
  LoadStockingCriterion(n, static_cast<std::int32_t>(ty.size()), newColumns, oldColumns, ty.data(),
                        wy.data(), work.data(), options, newScale);
  const double F = funcLossSL_C(p);
  DfuncLossSL_E(p, g);
  return F;
}

TEST(MixedCriteria, AllThreePlFormsGiveTheClassicCriteria) {
  qztest::MixedForms forms = qztest::FortyMixedForms(300, 300);
  forms.newCommon.resize(20);  // the 3PL items
  forms.oldCommon.resize(20);
  for (const Method method : kCurveMethods) {
    for (const Direction direction : qztest::kDirections) {
      // The weights are taken as given because ClassicCriterion passes them on unscaled; per-scale
      // weights would change the size of F and fail the comparison.
      const qz::MixedProblem problem = qztest::ProblemOf(forms, direction, false);
      for (const Trial& t : kTrials) {
        const std::string label = Label(method, direction, false) + " A " + std::to_string(t.A);
        double gB = 0.0, gA = 0.0;
        const double F = qz::MixedCriterion(method, problem, t.A, t.B, &gB, &gA);
        double g[3];
        const double classic = ClassicCriterion(method, forms, direction, t.A, t.B, g);
        EXPECT_NEAR(F, classic, 1e-13 * classic) << label;
        // As above, both derivatives are measured against the sum of their sizes, here g[1] for B
        // and g[2] for A.
        EXPECT_NEAR(gB, g[1], 1e-11 * (std::fabs(g[1]) + std::fabs(g[2]))) << label;
        EXPECT_NEAR(gA, g[2], 1e-11 * (std::fabs(g[1]) + std::fabs(g[2]))) << label;
      }
    }
  }
}

// --- the same bits --------------------------------------------------------------------------

struct Evaluation {
  // The comparison is exact, with no tolerance. A NaN member makes an evaluation unequal even to
  // itself, so a failed evaluation cannot pass as a match.
  double F, gB, gA;
  bool operator==(const Evaluation& o) const { return F == o.F && gB == o.gB && gA == o.gA; }
};

// The evaluator is passed by reference and not copied, so that what it keeps from earlier calls
// takes part in the test.
Evaluation EvaluateAt(qz::MixedEvaluator& evaluator, const Trial& t) {
  Evaluation e{};
  e.F = evaluator.Evaluate(t.A, t.B, &e.gB, &e.gA);
  return e;
}

TEST(MixedCriteria, EveryThreadCountAndBudgetGivesTheSameBits) {
  // 3,001 and 2,050 points: blocks that do not divide evenly, and enough work for 8 threads.
  const qztest::MixedForms forms = qztest::FortyMixedForms(3001, 2050);
  for (const Method method : kCurveMethods) {
    for (const Direction direction : qztest::kDirections) {
      const qz::MixedProblem problem = qztest::ProblemOf(forms, direction, true);
      qz::MixedEvaluator serial(method, problem);
      // Haebara has to keep its fixed terms here, or the comparison with the evaluator that
      // computes them afresh would compare two equal paths.
      ASSERT_TRUE(serial.KeepsFixedTerms() == (method == Method::haebara));
      const Evaluation reference = EvaluateAt(serial, kTrials[0]);
      ASSERT_TRUE(std::isfinite(reference.F) && reference.F > 0.0);
      // Floating-point addition depends on its order, so equal bits require that the way partial
      // sums are formed and joined does not follow the number of threads.
      for (const std::int32_t threads : {2, 3, 8}) {
        qz::MixedEvaluator threaded(method, problem, {threads, nullptr});
        EXPECT_TRUE(EvaluateAt(threaded, kTrials[0]) == reference)
            << Label(method, direction, true) << " on " << threads << " threads";
      }
      // Three threads and no kept terms are combined here, so the result must survive both changes
      // at once.
      qz::MixedEvaluator afresh(method, problem, {3, nullptr, 1});  // a budget nothing fits in
      EXPECT_FALSE(afresh.KeepsFixedTerms());
      EXPECT_TRUE(EvaluateAt(afresh, kTrials[0]) == reference) << Label(method, direction, true);
      // the kept evaluation belongs to its coefficients: another point, then the first again
      const Evaluation other = EvaluateAt(serial, kTrials[1]);
      // The two points must differ in value; otherwise an evaluator that wrongly returned its kept
      // result for the first point would go unnoticed.
      EXPECT_FALSE(other == reference);
      EXPECT_TRUE(EvaluateAt(serial, kTrials[0]) == reference);
    }
  }
}

// --- failures -------------------------------------------------------------------------------

TEST(MixedCriteria, UnusableProblemsAreFailureValues) {
  struct Case {
    const char* what;
    // An entry may change the forms after the problem was built from them, and the failure is
    // still expected, so the problem refers to the forms' items. The points and weights are
    // changed in the problem itself.
    void (*spoil)(qztest::MixedForms&, qz::MixedProblem&);
    const char* reason;  // a part of the reason
  };
  // The reasons count items from 1: index 3 is reported as common item 4 and index 6 as common
  // item 7. The forms have 7 common items, so removing one on the old side gives 7 and 6.
  const Case cases[] = {
      {"an infinite a",
       [](qztest::MixedForms& f, qz::MixedProblem&) { f.newCommon[0].a = HUGE_VAL; }, "not finite"},
      {"a NaN step",
       [](qztest::MixedForms& f, qz::MixedProblem&) { f.oldCommon[5].steps[2] = NAN; },
       "not finite"},
      {"a NaN weight",
       [](qztest::MixedForms&, qz::MixedProblem& p) {
         qztest::EditValues(p.newScale.weights, [](std::vector<double>& w) { w[3] = NAN; });
       },
       "weight of the new scale"},
      {"an infinite point",
       [](qztest::MixedForms&, qz::MixedProblem& p) {
         qztest::EditValues(p.oldScale.points, [](std::vector<double>& t) { t[0] = -HUGE_VAL; });
       },
       "old scale is not finite"},
      {"no old points", [](qztest::MixedForms&, qz::MixedProblem& p) { p.oldScale = {}; },
       "no points on the old scale"},
      {"weights that do not match",
       [](qztest::MixedForms&, qz::MixedProblem& p) {
         // The new scale starts with 13 points and 13 weights; dropping one weight gives the 13
         // and 12 of the reason.
         qztest::EditValues(p.newScale.weights, [](std::vector<double>& w) { w.pop_back(); });
       },
       "13 points but 12 weights"},
      {"zero weight sum",
       [](qztest::MixedForms&, qz::MixedProblem& p) {
         // The zeros keep the number of weights, so the count check passes and the sum is what
         // fails. A zero sum matters because the problem divides the weights by it.
         p.oldScale.weights = std::vector<double>(p.oldScale.weights.size(), 0.0);
       },
       "sum to 0"},
      {"other models",
       [](qztest::MixedForms& f, qz::MixedProblem&) { f.oldCommon[3].model = qz::ItemModel::gpcm; },
       "common item 4 is GRM with 4 categories on the new form but GPCM with 4"},
      {"other category counts",
       [](qztest::MixedForms& f, qz::MixedProblem&) { f.oldCommon[6].steps.push_back(1.5); },
       "common item 7"},
      {"a polytomous item without steps",
       [](qztest::MixedForms& f, qz::MixedProblem&) { f.newCommon[4].steps.clear(); },
       "without step"},
      {"unpaired items", [](qztest::MixedForms& f, qz::MixedProblem&) { f.oldCommon.pop_back(); },
       "7 and 6 common items"},
      {"D not finite", [](qztest::MixedForms&, qz::MixedProblem& p) { p.D = NAN; }, "D"},
  };
  for (const Case& c : cases) {
    // Forms and problem are rebuilt for each case, so that one case's damage does not reach the
    // next and hide its reason.
    qztest::MixedForms forms = qztest::NoisyMixedForms();
    // The symmetric direction uses both scales, and per-scale weights bring in the check of the
    // weight sums. A narrower problem would let some of the cases pass.
    qz::MixedProblem problem = qztest::ProblemOf(forms, Direction::symmetric, true);
    c.spoil(forms, problem);
    for (const Method method : kCurveMethods) {
      const std::string reason = qz::MixedProblemFailure(method, problem);
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
      // The gradients start at a finite value, so finding NaN afterwards proves that a failed
      // evaluation writes them too.
      double gB = 0.0, gA = 0.0;
      EXPECT_TRUE(std::isnan(qz::MixedCriterion(method, problem, 1.0, 0.0, &gB, &gA))) << c.what;
      EXPECT_TRUE(std::isnan(gB) && std::isnan(gA)) << c.what;
    }
  }
}

TEST(MixedCriteria, ScalesADirectionDoesNotUseAreNotChecked) {
  qztest::MixedForms forms = qztest::NoisyMixedForms();
  qz::MixedProblem problem = qztest::ProblemOf(forms, Direction::oldScale, true);
  // The old-scale direction never reads the new scale, so an empty one, which would be a failure
  // in the symmetric direction, gives no reason here.
  problem.newScale = {};
  EXPECT_EQ(qz::MixedProblemFailure(Method::haebara, problem), "");
  // weights summing to 0 are fine when nothing is divided by their sum
  problem.oldScale.weights = std::vector<double>(problem.oldScale.weights.size(), 0.0);
  // With the weights used as given there is no division by their sum, and each term is multiplied
  // by 0. The criterion can therefore be compared with 0.0 exactly.
  problem.perScaleWeights = false;
  // Starting at 1.0 shows that the zero gradient was written by the call and was not left over.
  double gB = 1.0, gA = 1.0;
  EXPECT_EQ(qz::MixedCriterion(Method::stockingLord, problem, 1.1, 0.2, &gB, &gA), 0.0);
  EXPECT_EQ(gB, 0.0);
  // The problem itself is usable at this point, so the reason can come only from the method.
  EXPECT_EQ(qz::MixedProblemFailure(Method::meanMean, problem),
            "not a characteristic-curve method");
}

}  // namespace
