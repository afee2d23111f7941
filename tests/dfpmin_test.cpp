// The BFGS quasi-Newton minimiser: the order of its callback calls, the largest step, the step and
// gradient tests, the inverse-Hessian update and its guard, the iteration limit, and runs on
// classic smooth functions.
#include "Numeric/num_recipes/dfpmin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "Numeric/num_recipes/nrutil.h"
#include "TestSupport.h"

namespace {

// Written into element 0 of the point handed over: the minimiser must never touch it.
constexpr double kSpare = -12345.5;
constexpr double kGtol = 1.0e-10;          // what both characteristic-curve fits pass
constexpr double kStepTolerance = 6.0e-6;  // the minimiser's step test

// One callback call: 'f' (objective, with the value it returned) or 'g' (gradient).
struct Call {
  char kind;
  std::vector<double> x;
  double value;
};

// Callback state. Reset by Minimise() before every run; the scripts and gFloor are set by the test.
std::int32_t gN = 1;          // dimension of the current run
std::vector<Call> gCalls;     // every callback call, in order
std::vector<double> gValues;  // values returned by ScriptedValue, in order
std::size_t gValueNext = 0;
std::vector<std::vector<double>> gGradients;  // gradients given by ScriptedGradient, in order
std::size_t gGradientNext = 0;
double gFloor = 0.0;  // where Floored stops falling

double RecordF(const double x[], double value) {
  gCalls.push_back({'f', std::vector<double>(x + 1, x + 1 + gN), value});
  return value;
}
void RecordG(const double x[]) {
  gCalls.push_back({'g', std::vector<double>(x + 1, x + 1 + gN), 0.0});
}

std::size_t Count(char kind) {
  return static_cast<std::size_t>(std::count_if(gCalls.begin(), gCalls.end(),
                                                [kind](const Call& c) { return c.kind == kind; }));
}

std::vector<std::vector<double>> PointsOf(char kind) {
  std::vector<std::vector<double>> points;
  for (const Call& c : gCalls)
    if (c.kind == kind) points.push_back(c.x);
  return points;
}

// The scripted values in order, whatever the point; the last one repeats when they run out.
double ScriptedValue(const double x[]) {
  const double v = gValues[std::min(gValueNext, gValues.size() - 1)];
  ++gValueNext;
  return RecordF(x, v);
}

// The scripted gradients in order, whatever the point; zero when they run out.
void ScriptedGradient(const double x[], double g[]) {
  RecordG(x);
  for (std::int32_t i = 1; i <= gN; ++i)
    g[i] = gGradientNext < gGradients.size() ? gGradients[gGradientNext][i - 1] : 0.0;
  ++gGradientNext;
}

double ShiftedSquare(const double x[]) { return RecordF(x, (x[1] - 1.0) * (x[1] - 1.0)); }
void ShiftedSquareGradient(const double x[], double g[]) {
  RecordG(x);
  g[1] = 2.0 * (x[1] - 1.0);
}

double Constant(const double x[]) { return RecordF(x, 2.385); }
void ZeroGradient(const double x[], double g[]) {
  RecordG(x);
  for (std::int32_t i = 1; i <= gN; ++i) g[i] = 0.0;
}

// Nearly flat at 0: gradient -1e-7 there, so the first direction is far too short to move.
double NearlyFlat(const double x[]) {
  return RecordF(x, 1.0 - 1.0e-7 * x[1] + 1.0e3 * x[1] * x[1]);
}
void NearlyFlatGradient(const double x[], double g[]) {
  RecordG(x);
  g[1] = -1.0e-7 + 2.0e3 * x[1];
}

double Linear(const double x[]) { return RecordF(x, 0.5 * x[1] - 0.25 * x[2]); }

// -x, until it levels off at gFloor.
double Floored(const double x[]) { return RecordF(x, x[1] < gFloor ? -x[1] : -gFloor); }
void FlooredGradient(const double x[], double g[]) {
  RecordG(x);
  g[1] = x[1] < gFloor ? -1.0 : 0.0;
}

// Minimum 0.75 at (2.385, -1.5); Hessian diag(2, 8).
double Bowl(const double x[]) {
  const double u = x[1] - 2.385, v = x[2] + 1.5;
  return RecordF(x, u * u + 4.0 * v * v + 0.75);
}
void BowlGradient(const double x[], double g[]) {
  RecordG(x);
  g[1] = 2.0 * (x[1] - 2.385);
  g[2] = 8.0 * (x[2] + 1.5);
}

// Minimum 0 at (1, 1).
double Rosenbrock(const double x[]) {
  const double u = x[2] - x[1] * x[1], v = 1.0 - x[1];
  return RecordF(x, 100.0 * u * u + v * v);
}
void RosenbrockGradient(const double x[], double g[]) {
  RecordG(x);
  const double u = x[2] - x[1] * x[1];
  g[1] = -400.0 * x[1] * u - 2.0 * (1.0 - x[1]);
  g[2] = 200.0 * u;
}

struct MinimiseResult {
  std::vector<double> p;  // zero-based copy of p[1..n]
  std::int32_t iter = -1;
  double fret = 999.0;
};

MinimiseResult Minimise(const std::vector<double>& p0, double gtol, ObjectiveFunction func,
                        GradientFunction dfunc) {
  gN = static_cast<std::int32_t>(p0.size());
  gCalls.clear();
  gValueNext = 0;
  gGradientNext = 0;
  std::vector<double> p{kSpare};
  p.insert(p.end(), p0.begin(), p0.end());
  MinimiseResult r;
  dfpmin(p.data(), gN, gtol, &r.iter, &r.fret, func, dfunc);
  EXPECT_EQ(p[0], kSpare);
  r.p.assign(p.begin() + 1, p.end());
  return r;
}

std::vector<char> Kinds() {
  std::vector<char> kinds;
  for (const Call& c : gCalls) kinds.push_back(c.kind);
  return kinds;
}

// ---------------------------------------------------------------------------------------------

TEST(Dfpmin, ShiftedSquareFromThreeEndsInTheFirstIteration) {
  // (x - 1)^2 from 3: g = 4, direction -4 (stpmax 300). The full step to -1 gives 4, no decrease;
  // the quadratic backtrack 16 / (2 * 16) = 0.5 lands on 1 exactly, where the gradient is 0.
  const MinimiseResult r = Minimise({3.0}, kGtol, ShiftedSquare, ShiftedSquareGradient);
  EXPECT_EQ(Kinds(), (std::vector<char>{'f', 'g', 'f', 'f', 'g'}));
  EXPECT_EQ(PointsOf('f'), (std::vector<std::vector<double>>{{3.0}, {-1.0}, {1.0}}));
  EXPECT_EQ(PointsOf('g'), (std::vector<std::vector<double>>{{3.0}, {1.0}}));
  EXPECT_EQ(r.iter, 1);
  EXPECT_EQ(r.p, std::vector<double>{1.0});
  EXPECT_EQ(r.fret, 0.0);
}

TEST(Dfpmin, ConstantObjectiveEndsByTheStepTestWithThePointUnchanged) {
  // Zero gradient: zero direction; the search gives up on its one trial (at p itself), the step
  // is zero and the step test ends the run before another gradient.
  const std::vector<double> p0{0.75, -1.25};
  const MinimiseResult r = Minimise(p0, kGtol, Constant, ZeroGradient);
  EXPECT_EQ(Kinds(), (std::vector<char>{'f', 'g', 'f'}));
  EXPECT_EQ(PointsOf('f'), (std::vector<std::vector<double>>{p0, p0}));
  EXPECT_EQ(r.iter, 1);
  EXPECT_EQ(r.p, p0);
  EXPECT_EQ(r.fret, 2.385);
}

TEST(Dfpmin, FretIsTheRejectedTrialWhenTheFirstSearchGivesUp) {
  // At 0 the gradient is -1e-7: direction 1e-7 (relative change 1e-7, lambdaMin = 20), so the
  // full step is already below lambdaMin. p stays 0 while fret is the value at the rejected point
  // 1e-7, not f(0) = 1; no gradient test is made at the start.
  const MinimiseResult r = Minimise({0.0}, kGtol, NearlyFlat, NearlyFlatGradient);
  EXPECT_EQ(Kinds(), (std::vector<char>{'f', 'g', 'f'}));
  EXPECT_EQ(PointsOf('f')[1], std::vector<double>{1.0e-7});
  EXPECT_EQ(r.iter, 1);
  EXPECT_EQ(r.p, std::vector<double>{0.0});
  EXPECT_EQ(r.fret, 1.0 - 1.0e-7 * 1.0e-7 + 1.0e3 * 1.0e-7 * 1.0e-7);
  EXPECT_NE(r.fret, 1.0);
}

struct StpmaxCase {
  const char* what;
  std::vector<double> p0;
  double stpmax;
};
void PrintTo(const StpmaxCase& c, std::ostream* os) { *os << c.what; }

class DfpminStpmax : public ::testing::TestWithParam<StpmaxCase> {};

// Gradient (3000, 4000) at the start, so the first direction has length 5000 and the first trial
// lies stpmax along it when stpmax is shorter. Then a lower value and a zero gradient end the run.
TEST_P(DfpminStpmax, FirstTrialIsCutToTheLargestStep) {
  const StpmaxCase c = GetParam();
  gValues = {10.0, 0.0};
  gGradients = {{3000.0, 4000.0}};
  const MinimiseResult r = Minimise(c.p0, kGtol, ScriptedValue, ScriptedGradient);
  ASSERT_EQ(Kinds(), (std::vector<char>{'f', 'g', 'f', 'g'})) << c.what;
  const std::vector<double>& trial = gCalls[2].x;
  const double scale = std::min(1.0, c.stpmax / 5000.0);
  // A few roundings of the scaling (relative 1e-15 each) against coordinates of a few hundred;
  // a stpmax off by one single-precision rounding moves them by 1e-6.
  EXPECT_NEAR(trial[0], c.p0[0] - 3000.0 * scale, 1e-10) << c.what;
  EXPECT_NEAR(trial[1], c.p0[1] - 4000.0 * scale, 1e-10) << c.what;
  EXPECT_EQ(r.iter, 1) << c.what;
  EXPECT_EQ(r.p, trial) << c.what;
}

// The single nearest sqrt(5) = 2.2360679775: sqrt(5) * 2^22 = 9378748.97 rounds to 9378749, so
// 100 times it is 1.5e-8 (relative) above 100 * sqrt(5).
const double kSingleSqrt5 = std::ldexp(9378749.0, -22);

INSTANTIATE_TEST_SUITE_P(
    Cases, DfpminStpmax,
    ::testing::Values(
        // 0.81 + 1.44 = 2.25: length 1.5 is below n = 2.
        StpmaxCase{"length 1.5, n = 2 gives 200", {0.9, 1.2}, 200.0},
        StpmaxCase{"length sqrt(5) is taken in single precision", {1.0, 2.0}, 100.0 * kSingleSqrt5},
        // 100 * 50 = 5000 is exactly the direction's length, which is not cut.
        StpmaxCase{"length 50 gives 5000, not shorter than the direction", {-30.0, 40.0}, 5000.0}));

struct StepTestCase {
  const char* what;
  double p0, step;
  std::size_t gradients;
};
void PrintTo(const StepTestCase& c, std::ostream* os) { *os << c.what; }

class DfpminStepTest : public ::testing::TestWithParam<StepTestCase> {};

// The start gradient is -step, so the first (accepted) step moves p by `step`; the step test
// compares step / max(|p|, 1) with 6e-6 strictly. When it passes, the run ends without the
// gradient at the new point; otherwise that gradient (zero) ends the run by the gradient test.
TEST_P(DfpminStepTest, EndsWhenEveryCoordinateMovedLessThanTheTolerance) {
  const StepTestCase c = GetParam();
  gValues = {1.0, 0.0};
  gGradients = {{-c.step}};
  const MinimiseResult r = Minimise({c.p0}, kGtol, ScriptedValue, ScriptedGradient);
  EXPECT_EQ(Count('g'), c.gradients) << c.what;
  EXPECT_EQ(Count('f'), 2u) << c.what;
  EXPECT_EQ(r.iter, 1) << c.what;
  EXPECT_EQ(r.p, std::vector<double>{c.p0 + c.step}) << c.what;
  EXPECT_EQ(r.fret, 0.0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, DfpminStepTest,
                         ::testing::Values(
                             // From 0 the step is exact: xnew - p = step.
                             StepTestCase{"step equal to the tolerance is not below it", 0.0,
                                          kStepTolerance, 2},
                             StepTestCase{"step just below the tolerance", 0.0, 5.9e-6, 1},
                             // Near -4 the step is relative to |p| = 3.99998: 5.75e-6 and 6.25e-6.
                             StepTestCase{"relative to |p| above 1, below", -4.0, 2.3e-5, 1},
                             StepTestCase{"relative to |p| above 1, above", -4.0, 2.5e-5, 2}));

struct GradientTestCase {
  const char* what;
  double p0, gtol, fStart, fTrial, g1;
  std::int32_t iter;
};
void PrintTo(const GradientTestCase& c, std::ostream* os) { *os << c.what; }

class DfpminGradientTest : public ::testing::TestWithParam<GradientTestCase> {};

// The start gradient is -1, so the first step is +1 (full step, accepted with fTrial); the
// gradient there is g1 and the gradient test compares |g1| * max(|p|, 1) / max(fret, 1) with gtol.
// When it fails, the second direction is about -g1, far too short to move: the second search
// gives up and the step test ends the run in iteration 2 without another gradient.
TEST_P(DfpminGradientTest, DividesByFretOrOneAndMultipliesByTheCoordinate) {
  const GradientTestCase c = GetParam();
  gValues = {c.fStart, c.fTrial, c.fTrial - 1.0e6};
  gGradients = {{-1.0}, {c.g1}};
  const MinimiseResult r = Minimise({c.p0}, c.gtol, ScriptedValue, ScriptedGradient);
  EXPECT_EQ(r.iter, c.iter) << c.what;
  EXPECT_EQ(Count('g'), 2u) << c.what;
  EXPECT_EQ(Count('f'), c.iter == 1 ? 2u : 3u) << c.what;
  EXPECT_EQ(r.p, std::vector<double>{c.p0 + 1.0}) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DfpminGradientTest,
    ::testing::Values(
        GradientTestCase{"negative fret divides by 1, not |fret|", 0.0, kGtol, 0.0, -1.0e6, 1.0e-7,
                         2},
        GradientTestCase{"fret 0.5 divides by 1", 0.0, kGtol, 1.0, 0.5, 0.9e-10, 1},
        GradientTestCase{"fret 1e6 divides by 1e6", 0.0, kGtol, 2.0e6, 1.0e6, 1.0e-5, 1},
        GradientTestCase{"coordinate -4 multiplies by 4", -5.0, kGtol, 1.0, 0.0, 3.0e-11, 2},
        GradientTestCase{"gtol is the caller's", 0.0, 0.5e-10, 1.0, 0.5, 0.9e-10, 2}));

TEST(Dfpmin, ZeroGradientChangeLeavesTheApproximationUnchanged) {
  // A linear objective: the gradient (0.5, -0.25) is the same at both points, so fac = 0, the
  // guard fails and the second direction is again -g from the identity (an update would divide
  // by zero and give NaN). Both full steps are accepted; then a zero gradient ends the run.
  const std::vector<double> g{0.5, -0.25};
  gGradients = {g, g};
  const std::vector<double> p0{2.385, -1.5};
  const MinimiseResult r = Minimise(p0, kGtol, Linear, ScriptedGradient);
  const std::vector<double> p1{p0[0] - g[0], p0[1] - g[1]};
  const std::vector<double> p2{p1[0] - g[0], p1[1] - g[1]};
  EXPECT_EQ(Kinds(), (std::vector<char>{'f', 'g', 'f', 'g', 'f', 'g'}));
  EXPECT_EQ(PointsOf('f'), (std::vector<std::vector<double>>{p0, p1, p2}));
  EXPECT_EQ(r.iter, 2);
  EXPECT_EQ(r.p, p2);
}

TEST(Dfpmin, SecondDirectionComesFromTheBfgsUpdate) {
  // On the bowl from (0, 0), the first iteration takes two trials; then the inverse-Hessian
  // approximation is updated once from the identity. The textbook form of that update,
  // H1 = (I - rho s y^T)(I - rho y s^T) + rho s s^T with rho = 1 / (y . s), is an independent
  // formula for it; the second iteration's first trial is p1 - H1 g1 (well within stpmax 200).
  Minimise({0.0, 0.0}, kGtol, Bowl, BowlGradient);
  std::vector<std::size_t> gradientCalls;
  for (std::size_t k = 0; k < gCalls.size(); ++k)
    if (gCalls[k].kind == 'g') gradientCalls.push_back(k);
  ASSERT_GE(gradientCalls.size(), 2u);
  ASSERT_EQ(gradientCalls[0], 1u);
  ASSERT_EQ(gradientCalls[1], 4u) << "expected two trials in the first iteration";
  ASSERT_GT(gCalls.size(), 5u);

  const std::vector<double> p0{0.0, 0.0};
  const std::vector<double>& p1 = gCalls[4].x;
  const double g0[2] = {2.0 * (p0[0] - 2.385), 8.0 * (p0[1] + 1.5)};
  const double g1[2] = {2.0 * (p1[0] - 2.385), 8.0 * (p1[1] + 1.5)};
  const double s[2] = {p1[0] - p0[0], p1[1] - p0[1]};
  const double y[2] = {g1[0] - g0[0], g1[1] - g0[1]};
  const double rho = 1.0 / (y[0] * s[0] + y[1] * s[1]);
  double left[2][2], right[2][2], h1[2][2];
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      left[i][j] = (i == j ? 1.0 : 0.0) - rho * s[i] * y[j];
      right[i][j] = (i == j ? 1.0 : 0.0) - rho * y[i] * s[j];
    }
  }
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      h1[i][j] = left[i][0] * right[0][j] + left[i][1] * right[1][j] + rho * s[i] * s[j];
  const std::vector<double>& trial = gCalls[5].x;
  ASSERT_EQ(gCalls[5].kind, 'f');
  for (int i = 0; i < 2; ++i) {
    const double expected = p1[i] - (h1[i][0] * g1[0] + h1[i][1] * g1[1]);
    // Two algebraically equal forms of a 2x2 update with entries of order 1 and gradients of
    // order 10: they agree to a few hundred ulps at most.
    EXPECT_NEAR(trial[i], expected, 1e-12) << "coordinate " << i + 1;
  }
}

struct SmoothCase {
  const char* what;
  ObjectiveFunction func;
  GradientFunction dfunc;
  std::vector<double> start, minimum;
  double minValue;
};
void PrintTo(const SmoothCase& c, std::ostream* os) { *os << c.what; }

class DfpminSmooth : public ::testing::TestWithParam<SmoothCase> {};

// A run ends either by the gradient test, which at these minima (fret < 1, coordinates at most
// 2.385 in size, smallest Hessian eigenvalue 0.4) puts the point within 1e-9 of the minimum, or by
// the step test, after a step below 6e-6 relative to max(|x|, 1). BFGS converges superlinearly,
// so the distance left after such a step is smaller than the step; ten step tolerances at the
// minimum's scale leave room for the last steps along Rosenbrock's curved valley.
TEST_P(DfpminSmooth, ReachesTheKnownMinimum) {
  const SmoothCase c = GetParam();
  const MinimiseResult r = Minimise(c.start, kGtol, c.func, c.dfunc);
  ASSERT_EQ(r.p.size(), c.minimum.size());
  for (std::size_t i = 0; i < r.p.size(); ++i) {
    const double tol = 10.0 * kStepTolerance * std::max(std::fabs(c.minimum[i]), 1.0);
    EXPECT_NEAR(r.p[i], c.minimum[i], tol) << c.what << ", coordinate " << i + 1;
  }
  EXPECT_NEAR(r.fret, c.minValue, 1e-8) << c.what;
  EXPECT_GE(r.iter, 1);
  EXPECT_LE(r.iter, 50);

  // The order of the callbacks: f and g at the start, then per iteration trials and one gradient
  // at the accepted point; the run ends after a gradient (gradient test) or a trial (step test).
  ASSERT_GE(gCalls.size(), 3u);
  EXPECT_EQ(gCalls[0].kind, 'f');
  EXPECT_EQ(gCalls[0].x, c.start);
  EXPECT_EQ(gCalls[1].kind, 'g');
  EXPECT_EQ(gCalls[1].x, c.start);
  for (std::size_t k = 2; k < gCalls.size(); ++k) {
    if (gCalls[k].kind != 'g') continue;
    EXPECT_EQ(gCalls[k - 1].kind, 'f') << "call " << k;
    EXPECT_EQ(gCalls[k].x, gCalls[k - 1].x) << "gradient not at the accepted trial, call " << k;
  }
  const std::size_t gradients = Count('g');
  EXPECT_TRUE(gradients == static_cast<std::size_t>(r.iter) + 1 ||
              gradients == static_cast<std::size_t>(r.iter))
      << gradients << " gradients in " << r.iter << " iterations";
  // fret is the value of the last trial.
  const Call* lastF = nullptr;
  for (const Call& call : gCalls)
    if (call.kind == 'f') lastF = &call;
  EXPECT_EQ(r.fret, lastF->value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DfpminSmooth,
    ::testing::Values(
        SmoothCase{"Rosenbrock from (-1.2, 1)",
                   Rosenbrock,
                   RosenbrockGradient,
                   {-1.2, 1.0},
                   {1.0, 1.0},
                   0.0},
        SmoothCase{"bowl from the origin", Bowl, BowlGradient, {0.0, 0.0}, {2.385, -1.5}, 0.75}));

// -x from 0 with gradient -1: H stays the identity (zero gradient change), every full step +1 is
// accepted, and neither test passes while the gradient is -1 (relative step 1/k, gradient test k).
// At gFloor the gradient becomes 0.
TEST(Dfpmin, ConvergesInTheFiftiethIteration) {
  gFloor = 50.0;
  const MinimiseResult r = Minimise({0.0}, kGtol, Floored, FlooredGradient);
  EXPECT_EQ(r.iter, 50);
  EXPECT_EQ(r.p, std::vector<double>{50.0});
  EXPECT_EQ(r.fret, -50.0);
  EXPECT_EQ(Count('f'), 51u);
  EXPECT_EQ(Count('g'), 51u);
}

void PrintCallCounts() {
  std::fprintf(stderr, "function calls %zu, gradient calls %zu\n", Count('f'), Count('g'));
}

TEST(DfpminDeathTest, NoConvergenceInFiftyIterationsIsFatal) {
  // Converging would take the 51st iteration. The counts, printed as the process exits, show the
  // report came right after the 50th iteration's gradient.
  EXPECT_EXIT(
      {
        gFloor = 51.0;
        std::atexit(PrintCallCounts);
        Minimise({0.0}, kGtol, Floored, FlooredGradient);
      },
      ::testing::ExitedWithCode(1),
      "^Numerical Recipes run-time error\\.\\.\\.\n"
      "too many iterations in dfpmin\n"
      "\\.\\.\\.now exiting to system\\.\\.\\.\n"
      "function calls 51, gradient calls 51\n$");
}

[[noreturn]] void ThrowMessage(const char* message) { throw std::string(message); }

TEST(DfpminDeathTest, WorkStorageTakenBeforeAFailedBlockIsReleasedWhenTheHandlerThrows) {
  if (qztest::kUnderAddressSanitizer)
    GTEST_SKIP() << "RLIMIT_AS has no effect under AddressSanitizer";
  // n = 2^14: dg, g, hdg (128 KiB each) and the matrix's row pointers are had; its 2^28 elements
  // (2 GiB) are not, under the 1 GiB limit.
  EXPECT_EXIT(
      {
        qztest::LimitAddressSpace();
        setNumericFatalHandler(ThrowMessage);
        const std::int32_t n = std::int32_t{1} << 14;
        std::vector<double> p(static_cast<std::size_t>(n) + 1, 0.0);
        // The message's storage is taken before the count, so only blocks the call kept count.
        std::string message;
        message.reserve(256);
        const std::size_t before = qztest::HeapInUse();
        std::int32_t iter = 0;
        double fret = 0.0;
        try {
          dfpmin(p.data(), n, kGtol, &iter, &fret, Floored, FlooredGradient);
        } catch (const std::string& fatal) {
          message = fatal;
        }
        const std::size_t after = qztest::HeapInUse();
        std::fprintf(stderr, "%s; %zu bytes kept\n", message.c_str(), after - before);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "allocation failure 2 in matrix\\(\\); 0 bytes kept");
}

}  // namespace
