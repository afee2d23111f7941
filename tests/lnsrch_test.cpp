// The backtracking line search: the full step, the quadratic first backtrack, the cubic later
// backtracks with their bounds, the single-precision multipliers, the give-up rule and the fatal
// report of a cubic model without a real minimiser.
//
// Most searches below run along xold = 0, p = 1, so every trial point x = 0 + lambda * 1 is the
// multiplier itself and the recorded trial points spell out the sequence of multipliers.
#include "Numeric/num_recipes/lnsrch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "Numeric/num_recipes/nrutil.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The single-precision value nearest 0.1: 13421773 * 2^-27 (0.1 * 2^27 = 13421772.8).
constexpr double kSingleTenth = 0x1.99999ap-4;
// Written into element 0 of every vector handed over: the search must never touch it.
constexpr double kSpare = -12345.5;

// IEEE round-to-nearest single precision, as the multipliers are rounded.
double Single(double v) { return static_cast<float>(v); }

// Objective state. Reset by Search() before every search; gScript is set by the test.
std::int32_t gN = 1;                       // dimension of the current search
std::vector<std::vector<double>> gTrials;  // every point the objective was called with
std::vector<double> gScript;               // values returned by Scripted, in call order
std::size_t gScriptNext = 0;               // next value of gScript
double gNaNAbove = 0.0;                    // NaNBeyond is NaN for x > this

void Record(const double x[]) { gTrials.emplace_back(x + 1, x + 1 + gN); }

// Returns the scripted values in order, whatever the point.
double Scripted(const double x[]) {
  Record(x);
  if (gScriptNext < gScript.size()) return gScript[gScriptNext++];
  ADD_FAILURE() << "more trials than scripted values";
  return 1e300;  // fails every decrease test; the search then shrinks until it gives up
}

double Square(const double x[]) {
  Record(x);
  return x[1] * x[1];
}

double SteepQuadratic(const double x[]) {
  Record(x);
  return 101.0 * x[1] * x[1] - x[1];
}

// Rises along +x with slope 1 at 0: x - x^2 / 2.
double RisingQuadratic(const double x[]) {
  Record(x);
  return x[1] - x[1] * x[1] / 2.0;
}

double NaNBeyond(const double x[]) {
  Record(x);
  return x[1] > gNaNAbove ? kNaN : x[1] * x[1] - x[1];
}

double Bowl(const double x[]) {
  Record(x);
  return (x[1] - 1.0) * (x[1] - 1.0) + 3.0 * (x[2] + 2.0) * (x[2] + 2.0);
}

struct SearchResult {
  std::vector<double> x;  // zero-based copy of x[1..n]
  double f = 0.0;
  std::int32_t check = -7;
  std::vector<double> p;  // zero-based copy of the direction after the call
};

// One-based copy with the spare marker in element 0.
std::vector<double> OneBased(const std::vector<double>& v) {
  std::vector<double> out{kSpare};
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

SearchResult Search(const std::vector<double>& xold, double fold, const std::vector<double>& g,
                    const std::vector<double>& p, double stpmax, ObjectiveFunction func) {
  gN = static_cast<std::int32_t>(xold.size());
  gTrials.clear();
  gScriptNext = 0;
  std::vector<double> xold1 = OneBased(xold), g1 = OneBased(g), p1 = OneBased(p);
  std::vector<double> x1 = OneBased(std::vector<double>(xold.size(), 777.0));
  SearchResult r;
  r.f = 888.0;
  r.check = -7;  // the search sets it on every path
  lnsrch(gN, xold1.data(), fold, g1.data(), p1.data(), x1.data(), &r.f, stpmax, &r.check, func);
  EXPECT_EQ(x1[0], kSpare);
  EXPECT_EQ(p1[0], kSpare);
  EXPECT_EQ(xold1, OneBased(xold)) << "xold changed";
  EXPECT_EQ(g1, OneBased(g)) << "g changed";
  r.x.assign(x1.begin() + 1, x1.end());
  r.p.assign(p1.begin() + 1, p1.end());
  return r;
}

// The first coordinate of every trial, for one-variable searches.
std::vector<double> TrialXs() {
  std::vector<double> xs;
  for (const auto& t : gTrials) xs.push_back(t[0]);
  return xs;
}

// ---------------------------------------------------------------------------------------------

TEST(Lnsrch, QuadraticBacktrackOnXSquaredLandsOnTheMinimum) {
  // dirDeriv = 2 * -2 = -4; f(-1) = 1 fails 1 <= 1 - 4e-8; lambda = 4 / (2 * (1 - 1 + 4)) = 0.5.
  const SearchResult r = Search({1.0}, 1.0, {2.0}, {-2.0}, 100.0, Square);
  EXPECT_EQ(TrialXs(), (std::vector<double>{-1.0, 0.0}));
  EXPECT_EQ(r.x, std::vector<double>{0.0});
  EXPECT_EQ(r.f, 0.0);
  EXPECT_EQ(r.check, 0);
  EXPECT_EQ(r.p, std::vector<double>{-2.0});  // within stpmax: not scaled
}

TEST(Lnsrch, SteepQuadraticBacktracksToTheSingleTenthAndEndsWithSufficientDecrease) {
  // f(1) = 100; the quadratic estimate 1/202 is below 0.1 * 1, so lambda becomes the single
  // nearest 0.1, not the double 0.1.
  const SearchResult r = Search({0.0}, 0.0, {-1.0}, {1.0}, 100.0, SteepQuadratic);
  const std::vector<double> xs = TrialXs();
  ASSERT_GE(xs.size(), 3u);  // f(0.1) = 101 * 0.01 - 0.1 > 0 fails too
  EXPECT_EQ(xs[0], 1.0);
  EXPECT_EQ(xs[1], kSingleTenth);
  EXPECT_NE(xs[1], 0.1);
  // Every cubic backtrack lies between 0.1 and 0.5 times the previous multiplier (the lower
  // bound in single precision), and only the last trial meets the decrease test.
  for (std::size_t k = 2; k < xs.size(); ++k) {
    EXPECT_GE(xs[k], Single(0.1 * xs[k - 1])) << "trial " << k;
    EXPECT_LE(xs[k], 0.5 * xs[k - 1]) << "trial " << k;
    EXPECT_EQ(xs[k], Single(xs[k])) << "trial " << k << " is not a single-precision multiplier";
  }
  for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
    const double fk = 101.0 * xs[k] * xs[k] - xs[k];
    EXPECT_GT(fk, 0.0 + 1.0e-8 * xs[k] * -1.0) << "trial " << k << " should have failed";
  }
  EXPECT_EQ(r.check, 0);
  ASSERT_EQ(r.x.size(), 1u);
  EXPECT_EQ(r.x[0], xs.back());
  EXPECT_EQ(r.f, 101.0 * r.x[0] * r.x[0] - r.x[0]);
  EXPECT_LE(r.f, 0.0 + 1.0e-8 * r.x[0] * -1.0);
}

struct ScaleCase {
  const char* what;
  double stpmax;
  std::vector<double> script;
  std::vector<double> pAfter;
  std::vector<std::vector<double>> trials;
};
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.what; }

class LnsrchScale : public ::testing::TestWithParam<ScaleCase> {};

// Direction (3, 4) of length 5 from the origin, gradient (-1, -1). Scaled to stpmax 2.5 it is
// (1.5, 2) and dirDeriv = -3.5, so the decrease bound of the full step is 1e-8 * -3.5; unscaled
// dirDeriv = -7 and the bound is twice as far.
TEST_P(LnsrchScale, LongDirectionIsScaledInPlaceBeforeTheDecreaseBound) {
  const ScaleCase c = GetParam();
  gScript = c.script;
  const SearchResult r = Search({0.0, 0.0}, 0.0, {-1.0, -1.0}, {3.0, 4.0}, c.stpmax, Scripted);
  EXPECT_EQ(r.p, c.pAfter) << c.what;
  EXPECT_EQ(gTrials, c.trials) << c.what;
  EXPECT_EQ(r.check, 0) << c.what;
  EXPECT_EQ(r.x, c.trials.back()) << c.what;
  EXPECT_EQ(r.f, c.script.back()) << c.what;
}

const double kBoundScaled = 0.0 + 1.0e-8 * 1.0 * -3.5;

INSTANTIATE_TEST_SUITE_P(
    Cases, LnsrchScale,
    ::testing::Values(
        ScaleCase{"scaled, value exactly on the bound is accepted",
                  2.5,
                  {kBoundScaled},
                  {1.5, 2.0},
                  {{1.5, 2.0}}},
        // The quadratic estimate 3.5 / (2 * (3.5 - 3.5e-8)) rounds to 0.5 in single precision.
        ScaleCase{"scaled, one ulp above the bound is rejected",
                  2.5,
                  {std::nextafter(kBoundScaled, 1.0), -1.0},
                  {1.5, 2.0},
                  {{1.5, 2.0}, {0.75, 1.0}}},
        ScaleCase{"unscaled, the bound uses dirDeriv -7",
                  100.0,
                  {kBoundScaled, -1.0},
                  {3.0, 4.0},
                  {{3.0, 4.0}, {1.5, 2.0}}}));

TEST(Lnsrch, ZeroDirectionGivesUpAtOnceWithTheValueAtXold) {
  // lambdaMin = 2e-6 / 0 is infinite, so lambda = 1 is below it before the decrease test (which
  // 0 <= 0 would pass) is reached.
  const std::vector<double> xold{2.385, -1.5};
  const double fAtXold = (2.385 - 1.0) * (2.385 - 1.0) + 3.0 * 0.5 * 0.5;
  const SearchResult r = Search(xold, fAtXold, {2.77, 3.0}, {0.0, 0.0}, 100.0, Bowl);
  EXPECT_EQ(gTrials, std::vector<std::vector<double>>{xold});
  EXPECT_EQ(r.check, 1);
  EXPECT_EQ(r.x, xold);
  EXPECT_EQ(r.f, fAtXold);
  EXPECT_EQ(r.p, (std::vector<double>{0.0, 0.0}));
}

struct LambdaMinCase {
  const char* what;
  double xold, p;
  std::vector<double> script;
  std::size_t trials;
  std::int32_t check;
  double x, f;
};
void PrintTo(const LambdaMinCase& c, std::ostream* os) { *os << c.what; }

class LnsrchLambdaMin : public ::testing::TestWithParam<LambdaMinCase> {};

// lambdaMin = 2e-6 / (|p| / max(|xold|, 1)). With p = 2e-6 from 0, or p = 8e-6 from -4 (both
// exact scalings of the literal 2e-6 by powers of two), lambdaMin is exactly 1; with p = 4e-6 from
// 0 it is exactly 0.5. The gradient is -1 throughout.
TEST_P(LnsrchLambdaMin, OnlyAMultiplierStrictlyBelowTheMinimumGivesUp) {
  const LambdaMinCase c = GetParam();
  gScript = c.script;
  const SearchResult r = Search({c.xold}, 0.0, {-1.0}, {c.p}, 100.0, Scripted);
  EXPECT_EQ(gTrials.size(), c.trials) << c.what;
  EXPECT_EQ(r.check, c.check) << c.what;
  EXPECT_EQ(r.x, std::vector<double>{c.x}) << c.what;
  EXPECT_EQ(r.f, c.f) << c.what << ": f is the value of the last trial";
  ASSERT_FALSE(gTrials.empty());
  EXPECT_EQ(gTrials[0][0], c.xold + c.p) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LnsrchLambdaMin,
    ::testing::Values(
        LambdaMinCase{"full step equal to lambdaMin is tested and accepted",
                      0.0,
                      2e-6,
                      {-1.0},
                      1,
                      0,
                      2e-6,
                      -1.0},
        // The quadratic estimate is tiny, so lambda = single 0.1 < 1: reset to xold.
        LambdaMinCase{"backtrack below lambdaMin gives up", 0.0, 2e-6, {1.0, 5.0}, 2, 1, 0.0, 5.0},
        // f(1) = 0 makes the quadratic estimate 8e-6 / (2 * 8e-6) = 0.5: below lambdaMin 1 (it
        // would not be if the relative change divided by xold's signed value, giving 0.25).
        LambdaMinCase{
            "relative change uses |xold| above 1", -4.0, 8e-6, {0.0, 5.0}, 2, 1, -4.0, 5.0},
        LambdaMinCase{"backtrack equal to lambdaMin is tested and accepted",
                      0.0,
                      4e-6,
                      {0.0, -1.0},
                      2,
                      0,
                      2e-6,
                      -1.0},
        // The cubic step from 0.5 is at most 0.25: below lambdaMin.
        LambdaMinCase{"next backtrack below lambdaMin gives up",
                      0.0,
                      4e-6,
                      {0.0, 0.0, 7.0},
                      3,
                      1,
                      0.0,
                      7.0}));

struct NaNCase {
  const char* what;
  double nanAbove;
  std::vector<double> trials;
};
void PrintTo(const NaNCase& c, std::ostream* os) { *os << c.what; }

class LnsrchNaN : public ::testing::TestWithParam<NaNCase> {};

// From 0 along p = 2 with gradient -1: f = x^2 - x where defined. A NaN value fails the decrease
// test, its estimate is NaN, and the multiplier falls back to 0.1 times the current one.
TEST_P(LnsrchNaN, NaNTrialValuesBacktrackByTheLowerBound) {
  const NaNCase c = GetParam();
  gNaNAbove = c.nanAbove;
  const SearchResult r = Search({0.0}, 0.0, {-1.0}, {2.0}, 100.0, NaNBeyond);
  EXPECT_EQ(TrialXs(), c.trials) << c.what;
  EXPECT_EQ(r.check, 0) << c.what;
  ASSERT_EQ(r.x.size(), 1u);
  EXPECT_EQ(r.x[0], c.trials.back()) << c.what;
  EXPECT_EQ(r.f, r.x[0] * r.x[0] - r.x[0]) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LnsrchNaN,
    ::testing::Values(NaNCase{"NaN at the full step", 1.0, {2.0, 2.0 * kSingleTenth}},
                      // The cubic estimate from two NaN values is NaN (its discriminant too, which
                      // must not be taken for a negative one).
                      NaNCase{"NaN at the first backtrack too",
                              0.1,
                              {2.0, 2.0 * kSingleTenth, 2.0 * Single(0.1 * kSingleTenth)}}));

struct CubicCase {
  const char* what;
  double f1, lambda2, f2, lambda3;
};
void PrintTo(const CubicCase& c, std::ostream* os) { *os << c.what; }

class LnsrchCubic : public ::testing::TestWithParam<CubicCase> {};

// From 0 along p = 1 with gradient -1 (dirDeriv = -1): scripted values f1 at lambda = 1 and f2 at
// the quadratic backtrack, both failing, then -1 at the cubic backtrack, which is accepted.
TEST_P(LnsrchCubic, SecondBacktrackMinimisesTheCubicModel) {
  const CubicCase c = GetParam();
  gScript = {c.f1, c.f2, -1.0};
  const SearchResult r = Search({0.0}, 0.0, {-1.0}, {1.0}, 100.0, Scripted);
  EXPECT_EQ(TrialXs(), (std::vector<double>{1.0, c.lambda2, c.lambda3})) << c.what;
  EXPECT_EQ(r.check, 0) << c.what;
  EXPECT_EQ(r.x, std::vector<double>{c.lambda3}) << c.what;
  EXPECT_EQ(r.f, -1.0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LnsrchCubic,
    ::testing::Values(
        // f1 = 1: lambda2 = 1 / (2 * 2) = 0.25. f2 = 0: rhs1 = 0.25, rhs2 = 2, a = -8/3,
        // bcoef = 14/3, disc = 124/9, lambda3 = (14 - sqrt(124)) / 24 = 0.1194 (below 0.125 and
        // above 0.025), rounded to single (the exact value is 4e-9 from a rounding boundary, far
        // more than the double roundings of the formula).
        CubicCase{"interior cubic minimum", 1.0, 0.25, 0.0,
                  Single((14.0 - std::sqrt(124.0)) / 24.0)},
        // f1 = 100: lambda2 = single 0.1 (1/202 is below the lower bound). f2 = 0: the cubic
        // minimum 0.058 is above 0.5 * lambda2 and is capped there; half a single is exact.
        CubicCase{"capped at half the multiplier", 100.0, kSingleTenth, 0.0, 0.5 * kSingleTenth},
        // f2 = 1000 puts the cubic minimum at 2.3e-5, below 0.1 * 0.25.
        CubicCase{"raised to a tenth of the multiplier", 1.0, 0.25, 1000.0, Single(0.025)},
        // f1 = 15: lambda2 = single 0.1 = L (1/32 is below the bound). f2 = 16 L^2 - L (exact:
        // L^2 has 48 bits, and the subtraction is exact by Sterbenz's lemma) makes rhs1 = 16 L^2
        // and rhs1 / L^2 = rhs2 / 1 = 16 exactly, so a = 0; bcoef = 16 (L - 1) / (L - 1) = 16 and
        // lambda3 = 1 / (2 * 16). The general formula would give 0 / 0 and then 0.1 * L.
        CubicCase{"a exactly zero takes the quadratic formula", 15.0, kSingleTenth,
                  16.0 * kSingleTenth* kSingleTenth - kSingleTenth, 1.0 / 32.0}));

// Rising direction (g = 1, p = 1): f1 = 2 gives the estimate -1 / (2 * (2 - 1)) = -0.5, so
// lambda = single 0.1 = L; f2 = 0.101 gives rhs1 = 0.101 - L, rhs2 = 1, a = 1.0000, bcoef = -2e-7
// and disc = bcoef^2 - 3 a < 0.
void RunRoundoffSearch() {
  gScript = {2.0, 0.101};
  Search({0.0}, 0.0, {1.0}, {1.0}, 100.0, Scripted);
}

TEST(LnsrchDeathTest, NegativeDiscriminantIsFatal) {
  EXPECT_EXIT(RunRoundoffSearch(), ::testing::ExitedWithCode(1),
              "^Numerical Recipes run-time error\\.\\.\\.\n"
              "Roundoff problem in lnsrch\\.\n"
              "\\.\\.\\.now exiting to system\\.\\.\\.\n$");
}

struct FatalHandlerCalled {
  std::string message;
};
[[noreturn]] void ThrowingHandler(const char* message) { throw FatalHandlerCalled{message}; }

TEST(Lnsrch, NegativeDiscriminantIsReportedRightAfterTheSecondTrial) {
  setNumericFatalHandler(ThrowingHandler);
  ::testing::internal::CaptureStderr();
  std::string message = "(no fatal end)";
  try {
    RunRoundoffSearch();
  } catch (const FatalHandlerCalled& fatal) {
    message = fatal.message;
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  setNumericFatalHandler(nullptr);
  // The handler gets the message; with a handler installed nothing is written.
  EXPECT_EQ(message, "Roundoff problem in lnsrch.");
  EXPECT_EQ(err, "");
  EXPECT_EQ(TrialXs(), (std::vector<double>{1.0, kSingleTenth}));
}

struct RepeatCase {
  const char* what;
  double f1;
  double lambda2;
};
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.what; }

class LnsrchFullStepRepeat : public ::testing::TestWithParam<RepeatCase> {};

// Rising direction (g = 1, p = 1, dirDeriv = 1): the estimate is 1 / (2 * (1 - f1)). When it
// rounds to 1.0 in single precision the full step would be repeated with the same outcome for
// ever; the search halves the multiplier instead. Any other estimate is used as it is.
TEST_P(LnsrchFullStepRepeat, EstimateOfTheFullStepAgainHalvesIt) {
  const RepeatCase c = GetParam();
  gScript = {c.f1, -1.0};
  const SearchResult r = Search({0.0}, 0.0, {1.0}, {1.0}, 100.0, Scripted);
  EXPECT_EQ(TrialXs(), (std::vector<double>{1.0, c.lambda2})) << c.what;
  EXPECT_EQ(r.check, 0) << c.what;
  EXPECT_EQ(r.x, std::vector<double>{c.lambda2}) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LnsrchFullStepRepeat,
    ::testing::Values(RepeatCase{"estimate exactly 1", 0.5, 0.5},
                      RepeatCase{"estimate 1 + 2^-29, single 1", 0.5 + std::ldexp(1.0, -30), 0.5},
                      RepeatCase{"estimate 1 - 2^-29, single 1", 0.5 - std::ldexp(1.0, -30), 0.5},
                      RepeatCase{"estimate below 1 in single", 0.4999,
                                 Single(1.0 / (2.0 * (1.0 - 0.4999)))},
                      RepeatCase{"estimate above 1 grows the step", 0.75, 2.0}));

TEST(Lnsrch, RisingQuadraticHalvesUntilTheStepIsTooSmall) {
  // f = x - x^2/2 from 0, dirDeriv = 1: f(1) = 0.5 gives the estimate 1.0, halved to 0.5. From
  // there every cubic model is exact (a = 0, bcoef = -0.5, estimate 1) and capped at half the
  // multiplier, and every trial lambda - lambda^2/2 exceeds 1e-8 * lambda. lambdaMin = 2e-6, so
  // 2^-18 is still tried and 2^-19, the 20th trial, gives up.
  const SearchResult r = Search({0.0}, 0.0, {1.0}, {1.0}, 100.0, RisingQuadratic);
  std::vector<double> expected;
  for (int k = 0; k <= 19; ++k) expected.push_back(std::ldexp(1.0, -k));
  EXPECT_EQ(TrialXs(), expected);
  EXPECT_EQ(r.check, 1);
  EXPECT_EQ(r.x, std::vector<double>{0.0});
  EXPECT_EQ(r.f, std::ldexp(1.0, -19) - std::ldexp(1.0, -39));
}

}  // namespace
