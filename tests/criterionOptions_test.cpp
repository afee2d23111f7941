// The characteristic-curve criteria with their options: D and every direction against plain loops
// written from the formulas, analytic gradients against central differences of those loops, the
// fit report, the refusal of a fit whose criterion is not finite, per-thread state, and the
// classic slot decisions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Numeric/IRT_scaling/StockingLoss.h"
#include "Numeric/IRT_scaling/curveCriterion.h"
#include "Numeric/IRT_scaling/scaleTransform.h"
#include "Numeric/IRT_scaling/symetricInt.h"
#include "TestSupport.h"
#include "linking/irtscale.h"

namespace {

using qztest::Form;
using qztest::WeightedPoints;

// The comma expression makes the call while this file's globals are initialised, so the setting
// holds before the first test body runs; the constant true only gives the call something to
// initialise.
const bool kThrowsOnFatal = (qztest::ThrowOnFatalNumericReport(), true);

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Points and weights that differ between the scales, so a swapped direction shows.
WeightedPoints NewScalePoints() {
  // Both point sets must have the same length, because Loaded and the tests pass a single count
  // for the two scales. The weights are not normalised: they sum to 6.53 here and to 6.48 on the
  // old scale.
  return {{-3.2, -2.4, -1.6, -0.8, 0.0, 0.8, 1.6, 2.4, 3.2},
          {0.03, 0.2, 0.7, 1.4, 1.8, 1.3, 0.8, 0.25, 0.05}};
}
WeightedPoints OldScalePoints() {
  return {{-2.9, -2.1, -1.3, -0.5, 0.2, 0.9, 1.7, 2.5, 3.3},
          {0.06, 0.3, 0.9, 1.5, 1.7, 1.2, 0.6, 0.2, 0.02}};
}

// Only a pointer is handed over, with no length, so the vector must outlive the view and the item
// or point count has to travel separately. The empty case is spelled out because data() of an
// empty vector need not be null.
OneBasedArray View(const std::vector<double>& v) {
  return OneBasedArray{v.empty() ? nullptr : v.data()};
}

enum class Criterion { haebara, stockingLord };

struct OptionCase {
  const char* what;
  Criterion criterion;
  CriterionOptions options;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the raw bytes of the struct.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.what; }

// Each criterion is run in all three directions and with more than one D. The value 2.3 is neither
// of the other two, so code that merely switched between 1.0 and 1.7 would fail that row.
const OptionCase kOptionCases[] = {
    {"Haebara symmetric D 1.7", Criterion::haebara, {1.7, CurveDirection::symmetric}},
    {"Haebara symmetric D 1.0", Criterion::haebara, {1.0, CurveDirection::symmetric}},
    {"Haebara old scale D 1.0", Criterion::haebara, {1.0, CurveDirection::oldScale}},
    {"Haebara new scale D 1.0", Criterion::haebara, {1.0, CurveDirection::newScale}},
    {"Haebara old scale D 1.7", Criterion::haebara, {1.7, CurveDirection::oldScale}},
    {"Stocking-Lord old scale D 1.7", Criterion::stockingLord, {1.7, CurveDirection::oldScale}},
    {"Stocking-Lord old scale D 1.0", Criterion::stockingLord, {1.0, CurveDirection::oldScale}},
    {"Stocking-Lord symmetric D 1.0", Criterion::stockingLord, {1.0, CurveDirection::symmetric}},
    {"Stocking-Lord symmetric D 1.7", Criterion::stockingLord, {1.7, CurveDirection::symmetric}},
    {"Stocking-Lord new scale D 2.3", Criterion::stockingLord, {2.3, CurveDirection::newScale}},
};

// One form pair and point sets, loaded into the criterion the case names.
struct Loaded {
  Form x = qztest::NewForm();
  Form y = qztest::NoisyOldForm();
  WeightedPoints newScale = NewScalePoints();
  WeightedPoints oldScale = OldScalePoints();
  // Scratch space of three doubles per item, handed to the Stocking-Lord loader as a bare pointer.
  // It is a member so that it lives as long as the loaded criterion may be evaluated.
  std::vector<double> work = std::vector<double>(3 * x.a.size());
  // These point into the vectors of x, and the next three into those of y, so both forms must be
  // declared first. A member-wise copy of a Loaded would still point into the object it was copied
  // from.
  const double* newColumns[3] = {x.a.data(), x.b.data(), x.c.data()};
  const double* oldColumns[3] = {y.a.data(), y.b.data(), y.c.data()};
  OptionCase c;

  // Loading fills state outside this object: the criterion functions called later take only a
  // point and find the items there. A later load or fit of the same criterion replaces that state,
  // so build the object just before using Value or Gradient.
  explicit Loaded(const OptionCase& c) : c(c) {
    const auto nItems = static_cast<std::int32_t>(x.a.size());
    const auto nPoints = static_cast<std::int32_t>(oldScale.theta.size());
    if (c.criterion == Criterion::haebara) {
      LoadHaebaraCriterion(nItems, nPoints, View(x.a), View(x.b), View(x.c), View(y.a), View(y.b),
                           View(y.c), View(newScale.theta), View(newScale.weight),
                           View(oldScale.theta), View(oldScale.weight), c.options);
    } else {
      // The old scale's points are the main arguments here and the new scale's follow in the
      // trailing braces with their own count, whereas the Haebara loader takes the new scale
      // first.
      LoadStockingCriterion(nItems, nPoints, newColumns, oldColumns, oldScale.theta.data(),
                            oldScale.weight.data(), work.data(), c.options,
                            {nPoints, newScale.theta.data(), newScale.weight.data()});
    }
  }

  double Value(double A, double B) const {
    // Slot 0 is padding for one-based indexing. The intercept goes in slot 1 and the slope in slot
    // 2, the reverse of this method's argument order.
    const double p[3] = {0.0, B, A};
    return c.criterion == Criterion::haebara ? symetricInt(p) : funcLossSL_C(p);
  }
  void Gradient(double A, double B, double& dB, double& dA) const {
    const double p[3] = {0.0, B, A};
    // The -99 entries are markers: if the gradient function failed to write a slot, the comparison
    // would see -99 and not a plausible zero.
    double g[3] = {0.0, -99.0, -99.0};
    if (c.criterion == Criterion::haebara) {
      DsymetricInt(p, g);
    } else {
      DfuncLossSL_E(p, g);
    }
    dB = g[1];
    dA = g[2];
  }
  // Works only from this object's own forms and points, not from the loaded criterion state, so it
  // stays valid after a fit has replaced or emptied that state.
  double Plain(double A, double B) const {
    const bool useNew = UsesNewScale(c.options.direction);
    const bool useOld = UsesOldScale(c.options.direction);
    return c.criterion == Criterion::haebara
               ? qztest::PlainHaebara(x, y, newScale, oldScale, A, B, c.options.D, useNew, useOld)
               : qztest::PlainStockingLord(x, y, newScale, oldScale, A, B, c.options.D, useNew,
                                           useOld);
  }
};

struct Coefficients {
  double A, B;
};
// Starts with the identity transformation, then takes slopes on both sides of 1 and intercepts of
// both signs.
const Coefficients kTrialPoints[] = {{1.0, 0.0}, {1.15, 0.3}, {0.8, -0.45}, {1.6, 1.2}};

class CriterionOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CriterionOptionsTest, CriterionIsThePlainSumOfItsFormula) {
  const Loaded loaded(GetParam());
  for (const Coefficients& t : kTrialPoints) {
    const double plain = loaded.Plain(t.A, t.B);
    // Without this check, two sums that were both zero because nothing had been loaded would agree
    // and pass.
    EXPECT_GT(plain, 0.0);
    // The tolerance is relative with a tiny floor: for a plain value of 0.5 it is 5e-14 + 1e-16 =
    // 5.01e-14.
    EXPECT_NEAR(loaded.Value(t.A, t.B), plain, 1e-13 * plain + 1e-16) << t.A << " " << t.B;
  }
}

TEST_P(CriterionOptionsTest, GradientMatchesCentralDifferencesOfThePlainSum) {
  const Loaded loaded(GetParam());
  // A compromise: the truncation error of a central difference shrinks like h squared, about
  // 1e-10, while rounding grows like 1/h, about 1e-11 for values near 1. Both stay well below the
  // 1e-7 floor used in the comparisons.
  constexpr double h = 1e-5;
  for (const Coefficients& t : kTrialPoints) {
    double dB, dA;
    loaded.Gradient(t.A, t.B, dB, dA);
    // The differences are taken of Plain, not of Value, so a mistake shared by the criterion and
    // its gradient cannot cancel out.
    const double numB = (loaded.Plain(t.A, t.B + h) - loaded.Plain(t.A, t.B - h)) / (2 * h);
    const double numA = (loaded.Plain(t.A + h, t.B) - loaded.Plain(t.A - h, t.B)) / (2 * h);
    EXPECT_NEAR(dB, numB, 1e-7 + 1e-6 * std::fabs(numB)) << t.A << " " << t.B;
    EXPECT_NEAR(dA, numA, 1e-7 + 1e-6 * std::fabs(numA)) << t.A << " " << t.B;
  }
}

TEST_P(CriterionOptionsTest, FitReachesTheMinimumOfAGenericMinimiserAndReportsIt) {
  const OptionCase& c = GetParam();
  const Loaded loaded(c);  // the fixture's arrays; the fit loads its own state over them
  const std::int16_t method = c.criterion == Criterion::haebara ? haebaraGiven : stockingGiven;
  const auto nItems = static_cast<std::int32_t>(loaded.x.a.size());
  const auto nPoints = static_cast<std::int32_t>(loaded.oldScale.theta.size());
  double slope = 1.0, intercept = 0.0;
  FitReport report;
  const std::int16_t status = scaleTransform(
      method, nItems, nPoints, nPoints, nPoints, View(loaded.x.a), View(loaded.x.b),
      View(loaded.x.c), View(loaded.y.a), View(loaded.y.b), View(loaded.y.c),
      View(loaded.newScale.theta), View(loaded.oldScale.theta), View(loaded.newScale.weight),
      View(loaded.oldScale.weight), slope, intercept, c.options, &report);
  ASSERT_EQ(status, 0);

  double A = 1.0, B = 0.0;
  // A and B carry the start in and the minimum out. The start (1, 0) is the same as the fit's, so
  // both searches set out from the same place.
  qztest::NelderMead([&loaded](double a, double b) { return loaded.Plain(a, b); }, A, B);
  EXPECT_NEAR(slope, A, 1e-5);
  EXPECT_NEAR(intercept, B, 1e-5);

  // The report is the criterion and gradient at the returned point.
  EXPECT_GE(report.iterations, 1);
  EXPECT_LE(report.iterations, 50);
  const double plain = loaded.Plain(slope, intercept);
  EXPECT_NEAR(report.criterion, plain, 1e-13 * plain + 1e-16);
  // A fresh load is needed because the fit leaves the criterion state empty; calling Gradient on
  // the earlier object would give zeros.
  const Loaded again(c);
  double dB, dA;
  again.Gradient(slope, intercept, dB, dA);
  // Compared without a tolerance: the reported gradient must equal what the gradient function
  // gives for the same data at the returned point.
  EXPECT_EQ(report.gradientIntercept, dB);
  EXPECT_EQ(report.gradientSlope, dA);
}

INSTANTIATE_TEST_SUITE_P(Cases, CriterionOptionsTest, ::testing::ValuesIn(kOptionCases));

TEST(CriterionOptions, ClassicOptionsGiveTheClassicFitsBitForBit) {
  // The classic overload and the options overload with the classic options are the same fit.
  const Form x = qztest::NewForm(), y = qztest::NoisyOldForm();
  const WeightedPoints n = NewScalePoints(), o = OldScalePoints();
  const auto nItems = static_cast<std::int32_t>(x.a.size());
  const auto nPoints = static_cast<std::int32_t>(o.theta.size());
  for (std::int16_t method = 1; method <= 4; ++method) {
    const CriterionOptions options = method <= 2 ? kClassicStockingOptions : kClassicHaebaraOptions;
    // The work count depends on the method: 200 for method 2, 50 for method 4, and the number of
    // supplied points, here 9, for methods 1 and 3.
    const std::int32_t nWork = method == 2 ? 200 : method == 4 ? 50 : nPoints;
    double s1 = 1.1, i1 = 0.1, s2 = 1.1, i2 = 0.1;
    FitReport report;
    ASSERT_EQ(scaleTransform(method, nItems, nPoints, nPoints, nWork, View(x.a), View(x.b),
                             View(x.c), View(y.a), View(y.b), View(y.c), View(n.theta),
                             View(o.theta), View(n.weight), View(o.weight), s1, i1),
              0);
    ASSERT_EQ(
        scaleTransform(method, nItems, nPoints, nPoints, nWork, View(x.a), View(x.b), View(x.c),
                       View(y.a), View(y.b), View(y.c), View(n.theta), View(o.theta),
                       View(n.weight), View(o.weight), s2, i2, options, &report),
        0);
    EXPECT_EQ(s1, s2) << "method " << method;
    EXPECT_EQ(i1, i2) << "method " << method;
    // Guards the two equalities above, which would also hold if both calls had returned 0 and left
    // the starting values alone.
    EXPECT_NE(s1, 1.1) << "method " << method;
  }
}

TEST(CriterionOptions, SampledStockingLordRefusesADirectionWithTheNewScale) {
  const Form x = qztest::NewForm(), y = qztest::NoisyOldForm();
  const WeightedPoints o = OldScalePoints();
  double slope = 1.1, intercept = 0.1;
  // The new scale has a count of 0 and empty arrays, so the symmetric direction has nothing to
  // read there. The call must report failure and leave both starting coefficients exactly as they
  // were.
  EXPECT_EQ(scaleTransform(stockingSampled, 5, 0, 9, 200, View(x.a), View(x.b), View(x.c),
                           View(y.a), View(y.b), View(y.c), {}, View(o.theta), {}, {}, slope,
                           intercept, {1.7, CurveDirection::symmetric}, nullptr),
            kTransformFailed);
  EXPECT_EQ(slope, 1.1);
  EXPECT_EQ(intercept, 0.1);
}

// A NaN or infinite weight or point on a scale the criterion reads: the criterion or gradient at
// the returned point is not finite, and the fit is refused with the coefficients untouched.
struct NotFiniteCase {
  const char* what;
  std::int16_t method;
  bool newScale;  // spoil the new scale's array (else the old scale's)
  bool weight;    // spoil a weight (else a point)
  double value;
};
void PrintTo(const NotFiniteCase& c, std::ostream* os) { *os << c.what; }

class NotFiniteFit : public ::testing::TestWithParam<NotFiniteCase> {};

TEST_P(NotFiniteFit, IsRefusedFromAFiniteStartAndKeptFromANotFiniteOne) {
  const NotFiniteCase& c = GetParam();
  const Form x = qztest::NewForm(), y = qztest::NoisyOldForm();
  WeightedPoints n = NewScalePoints(), o = OldScalePoints();
  // Index 4 is the middle of the nine points and carries the largest weight on either scale, 1.8
  // or 1.7.
  WeightedPoints& spoilt = c.newScale ? n : o;
  (c.weight ? spoilt.weight : spoilt.theta)[4] = c.value;
  const std::int32_t nWork = c.method == stockingSampled ? 200 : 9;
  auto run = [&](double& slope, double& intercept, FitReport* report) {
    return scaleTransform(
        c.method, 5, 9, 9, nWork, View(x.a), View(x.b), View(x.c), View(y.a), View(y.b), View(y.c),
        View(n.theta), View(o.theta), View(n.weight), View(o.weight), slope, intercept,
        c.method <= stockingSampled ? kClassicStockingOptions : kClassicHaebaraOptions, report);
  };
  double slope = 1.1, intercept = 0.1;
  FitReport report;
  EXPECT_EQ(run(slope, intercept, &report), kTransformNotFinite);
  EXPECT_EQ(slope, 1.1);
  EXPECT_EQ(intercept, 0.1);
  // One non-finite value among the three is enough. The check also shows that the report is filled
  // in when the fit is refused.
  EXPECT_FALSE(std::isfinite(report.criterion) && std::isfinite(report.gradientIntercept) &&
               std::isfinite(report.gradientSlope));

  // The same spoilt data is accepted when the starting slope is already NaN: the status is 0, not
  // a refusal. Only the status is checked here, and the call passes no report.
  double nanSlope = kNaN, nanIntercept = 0.1;
  EXPECT_EQ(run(nanSlope, nanIntercept, nullptr), 0);
}

// The Stocking-Lord rows spoil only the old scale, and the sampled ones only its points, since the
// classic rules in kLayouts run that method without a new scale and without weights. The Haebara
// rows spoil either scale.
const NotFiniteCase kNotFiniteCases[] = {
    {"SL given, NaN old weight", stockingGiven, false, true, kNaN},
    {"SL given, infinite old weight", stockingGiven, false, true, kInf},
    {"SL given, NaN old point", stockingGiven, false, false, kNaN},
    {"SL sampled, NaN old point", stockingSampled, false, false, kNaN},
    {"SL sampled, infinite old point", stockingSampled, false, false, kInf},
    {"Haebara given, NaN new weight", haebaraGiven, true, true, kNaN},
    {"Haebara given, infinite old weight", haebaraGiven, false, true, kInf},
    {"Haebara given, NaN new point", haebaraGiven, true, false, kNaN},
    {"Haebara given, infinite old point", haebaraGiven, false, false, kInf},
};
INSTANTIATE_TEST_SUITE_P(Cases, NotFiniteFit, ::testing::ValuesIn(kNotFiniteCases));

TEST(CriterionOptions, FitsOnTwoThreadsAtOnceGiveTheSerialBits) {
  const Form x = qztest::NewForm(), y = qztest::NoisyOldForm();
  const WeightedPoints n = NewScalePoints(), o = OldScalePoints();
  auto fit = [&](std::int16_t method, double& slope, double& intercept) {
    slope = 1.05;
    intercept = 0.05;
    // The first pass sets the reference result and each later pass must reproduce it exactly.
    // Repeating the short fit 40 times gives the two threads more chance to overlap.
    for (int repeat = 0; repeat < 40; ++repeat) {
      double s = 1.05, i = 0.05;
      if (scaleTransform(method, 5, 9, 9, 9, View(x.a), View(x.b), View(x.c), View(y.a), View(y.b),
                         View(y.c), View(n.theta), View(o.theta), View(n.weight), View(o.weight), s,
                         i) != 0 ||
          (repeat > 0 && (s != slope || i != intercept))) {
        // NaN compares unequal even to itself, so the checks at the end fail even if the serial
        // run was marked in the same way.
        slope = kNaN;  // a fit that met the other thread's state
        return;
      }
      slope = s;
      intercept = i;
    }
  };
  double serialSL[2], serialHB[2], threadSL[2], threadHB[2];
  fit(stockingGiven, serialSL[0], serialSL[1]);
  fit(haebaraGiven, serialHB[0], serialHB[1]);
  // The threads share the input arrays only for reading and write to separate result arrays, which
  // are read after both joins. The serial results are computed beforehand.
  std::thread first([&] { fit(stockingGiven, threadSL[0], threadSL[1]); });
  std::thread second([&] { fit(haebaraGiven, threadHB[0], threadHB[1]); });
  first.join();
  second.join();
  EXPECT_EQ(threadSL[0], serialSL[0]);
  EXPECT_EQ(threadSL[1], serialSL[1]);
  EXPECT_EQ(threadHB[0], serialHB[0]);
  EXPECT_EQ(threadHB[1], serialHB[1]);
}

TEST(CriterionOptions, AFitLeavesNoCriterionStateBehind) {
  // After the fit the state is empty: the criteria see no items and no points.
  const Form x = qztest::NewForm(), y = qztest::NoisyOldForm();
  const WeightedPoints n = NewScalePoints(), o = OldScalePoints();
  for (std::int16_t method : {stockingGiven, haebaraGrid}) {
    double slope = 1.05, intercept = 0.05;
    ASSERT_EQ(scaleTransform(method, 5, 9, 9, method == haebaraGrid ? 50 : 9, View(x.a), View(x.b),
                             View(x.c), View(y.a), View(y.b), View(y.c), View(n.theta),
                             View(o.theta), View(n.weight), View(o.weight), slope, intercept),
              0);
    const double p[3] = {0.0, 0.3, 1.2};
    // Non-zero markers again: the zeros expected below must have been written by the gradient
    // function.
    double g[3] = {0.0, -99.0, -99.0};
    if (method == stockingGiven) {
      EXPECT_EQ(funcLossSL_C(p), 0.0);
      DfuncLossSL_E(p, g);
    } else {
      EXPECT_EQ(symetricInt(p), 0.0);
      DsymetricInt(p, g);
    }
    EXPECT_EQ(g[1], 0.0);
    EXPECT_EQ(g[2], 0.0);
  }
}

// The classic slot decisions for every combination of sections (present, weighted, counts).
struct LayoutCase {
  const char* what;
  AbilityLayout layout;
  SlotDecision stocking, haebara;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

class ClassicSlots : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ClassicSlots, FollowTheClassicRules) {
  const LayoutCase& c = GetParam();
  // The leading :: is required, because inside this test the plain name means the fixture class,
  // which hides the global type.
  const ::ClassicSlots slots = ClassicSlotDecisions(c.layout);
  EXPECT_EQ(slots.stockingLord.plan, c.stocking.plan);
  EXPECT_EQ(slots.stockingLord.method, c.stocking.method);
  EXPECT_EQ(slots.stockingLord.nWork, c.stocking.nWork);
  EXPECT_EQ(slots.haebara.plan, c.haebara.plan);
  EXPECT_EQ(slots.haebara.method, c.haebara.method);
  EXPECT_EQ(slots.haebara.nWork, c.haebara.nWork);
}

// The test compares method and work count even for a slot that does not run, so both must be 0
// here.
constexpr SlotDecision kNotRun{SlotPlan::notRun, 0, 0};
// Stocking-Lord follows the old section alone: absent means not run, weighted gives method 1 with
// the old count, unweighted gives method 2 with 200. Haebara needs both sections. With both
// weighted, equal counts give method 3 and unequal ones countsDiffer; if either is unweighted,
// method 4 runs with 50 and the counts do not matter. So 8 against 9, both weighted, is rejected,
// while 30 against 9 with the new section unweighted runs.
const LayoutCase kLayouts[] = {
    {"no sections", {false, false, 0, false, false, 0}, kNotRun, kNotRun},
    {"only new, weighted", {true, true, 7, false, false, 0}, kNotRun, kNotRun},
    {"only old, weighted", {false, false, 0, true, true, 7}, {SlotPlan::run, 1, 7}, kNotRun},
    {"only old, unweighted", {false, false, 0, true, false, 300}, {SlotPlan::run, 2, 200}, kNotRun},
    {"both weighted, equal",
     {true, true, 9, true, true, 9},
     {SlotPlan::run, 1, 9},
     {SlotPlan::run, 3, 9}},
    {"both weighted, counts differ",
     {true, true, 8, true, true, 9},
     {SlotPlan::run, 1, 9},
     {SlotPlan::countsDiffer, 0, 0}},
    {"new unweighted",
     {true, false, 30, true, true, 9},
     {SlotPlan::run, 1, 9},
     {SlotPlan::run, 4, 50}},
    {"old unweighted",
     {true, true, 30, true, false, 9},
     {SlotPlan::run, 2, 200},
     {SlotPlan::run, 4, 50}},
    {"neither weighted",
     {true, false, 30, true, false, 12},
     {SlotPlan::run, 2, 200},
     {SlotPlan::run, 4, 50}},
};
INSTANTIATE_TEST_SUITE_P(Cases, ClassicSlots, ::testing::ValuesIn(kLayouts));

}  // namespace
