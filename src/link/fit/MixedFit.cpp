// The mixed-format fits on the engine's minimiser, failures as values.
#include "link/fit/MixedFit.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <utility>

#include "Numeric/IRT_scaling/NewtonPolish.h"
#include "Numeric/num_recipes/dfpmin.h"
#include "link/fit/NumericFatal.h"

namespace qz {
namespace {

// The evaluator the minimiser's callbacks read on this thread; set by CurrentFit.
thread_local MixedEvaluator* current = nullptr;

// Makes `evaluator` the callbacks' for one fit and puts the previous one back.
class CurrentFit {
 public:
  explicit CurrentFit(MixedEvaluator& evaluator) : previous_(current) { current = &evaluator; }
  ~CurrentFit() { current = previous_; }
  CurrentFit(const CurrentFit&) = delete;
  CurrentFit& operator=(const CurrentFit&) = delete;

 private:
  MixedEvaluator* const previous_;
};

// The callbacks: p[1] = B, p[2] = A, g[1] = dF/dB, g[2] = dF/dA. The gradient at the point the
// criterion was just evaluated at is the evaluator's kept pair.
double Criterion(const double p[]) { return current->Evaluate(p[2], p[1], nullptr, nullptr); }
void Gradient(const double p[], double g[]) { current->Evaluate(p[2], p[1], &g[1], &g[2]); }

MixedFitResult Failed(std::string reason) {
  MixedFitResult result;
  result.reason = std::move(reason);
  return result;
}

// Newton polishes from p until one takes no step or the gradient is at the rounding floor.
std::int32_t Polish(double p[]) {
  std::int32_t steps = 0;
  for (std::int32_t round = 0; round < kMixedPolishRounds; ++round) {
    const std::int32_t taken = NewtonPolish(p, Gradient);
    steps += taken;
    // no step: nothing left to gain
    if (taken == 0) break;
    double g[3];
    Gradient(p, g);
    // gradient test
    if (!(std::max(std::fabs(g[1]), std::fabs(g[2])) > kMixedPolishAgainAbove)) break;
  }
  return steps;
}

// The minimiser's gradient test at p: max_i |g_i| max(|p_i|, 1) / max(F, 1) below `tolerance`.
bool AtMinimum(const double p[], double tolerance) {
  double g[3];
  const double scale = std::max(current->Evaluate(p[2], p[1], &g[1], &g[2]), 1.0);
  return std::fabs(g[1]) * std::max(std::fabs(p[1]), 1.0) / scale < tolerance &&
         std::fabs(g[2]) * std::max(std::fabs(p[2]), 1.0) / scale < tolerance;
}

// Runs the minimiser from p (in/out) until it returns: its line search can end fatally, on
// rounding where the criterion is flat at its minimum (forms that match exactly) or on a cubic
// without a minimum far from it. Such an end at a point where the gradient test passes stands;
// elsewhere the minimiser starts again from its last accepted point with a fresh inverse Hessian,
// at most kMixedMinimiserRuns runs in all. Returns the last fatal report, or empty.
std::string RunMinimiser(double p[], std::int32_t& iterations) {
  std::string fatalEnd;
  for (std::int32_t run = 0; run < kMixedMinimiserRuns; ++run) {
    std::int32_t its = 0;
    try {
      const FatalEndsThrow fatalEndsThrow;
      double fret = 0.0;
      dfpmin(p, 2, kMixedGradientTolerance, &its, &fret, Criterion, Gradient);
      iterations += its;
      return {};
    } catch (const NumericFatal& fatal) {
      fatalEnd = fatal.message;
    }
    iterations += its;
    // a fatal end at the minimum
    if (AtMinimum(p, kMixedRecoveredTolerance)) break;
  }
  return fatalEnd;
}

// Runs the minimiser and the polish on a checked evaluator from the start. A fatal end of the
// minimiser stands only where the polished point passes the gradient test.
MixedFitResult Minimise(MixedEvaluator& evaluator, double startSlope, double startIntercept) {
  MixedFitResult result;
  double p[3] = {0.0, startIntercept, startSlope};  // one-based: [1] B, [2] A
  const CurrentFit currentFit(evaluator);
  const std::string fatalEnd = RunMinimiser(p, result.iterations);
  result.polishSteps = Polish(p);
  result.fitReturned = true;
  result.criterion =
      evaluator.Evaluate(p[2], p[1], &result.gradientIntercept, &result.gradientSlope);
  if (!fatalEnd.empty() && !AtMinimum(p, kMixedRecoveredTolerance)) return Failed(fatalEnd);
  if (!std::isfinite(p[1]) || !std::isfinite(p[2])) {
    result.reason = "the fit gave no finite coefficients";
    return result;
  }
  if (!std::isfinite(result.criterion) || !std::isfinite(result.gradientIntercept) ||
      !std::isfinite(result.gradientSlope)) {
    result.reason = "the criterion or its gradient is not finite at the fitted coefficients";
    return result;
  }
  result.status = MixedFitStatus::ok;
  result.slope = p[2];
  result.intercept = p[1];
  return result;
}

}  // namespace

MixedFitResult FitMixed(Method method, const MixedProblem& problem, double startSlope,
                        double startIntercept, const MixedRunOptions& options) {
  if (!std::isfinite(startSlope) || !std::isfinite(startIntercept) || startSlope == 0.0) {
    return Failed("the start is not finite or its slope is 0");
  }
  try {
    MixedEvaluator evaluator(method, problem, options);
    if (!evaluator.failure().empty()) return Failed(evaluator.failure());
    double gB = 0.0;
    double gA = 0.0;
    const double atStart = evaluator.Evaluate(startSlope, startIntercept, &gB, &gA);
    if (!std::isfinite(atStart) || !std::isfinite(gB) || !std::isfinite(gA)) {
      return Failed("the criterion or its gradient is not finite at the start");
    }
    return Minimise(evaluator, startSlope, startIntercept);
  } catch (const std::bad_alloc&) {
    return Failed("the storage of the criterion's fixed terms could not be had");
  }
}

}  // namespace qz
