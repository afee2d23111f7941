// Fits of the mixed-format characteristic-curve criteria (MixedCriteria.h): Stocking-Lord or
// Haebara minimised from a start by the engine's quasi-Newton minimiser (dfpmin), then taken on by
// Newton steps (NewtonPolish) to the minimum's full precision, the gradient at the result normally
// far below 1e-8. Every failure is a value: a problem that cannot be evaluated, a start or result
// that is not finite, or the minimiser's fatal end where no restart reaches a minimum (see
// kMixedMinimiserRuns and kMixedRecoveredTolerance).
//
// Index base: zero-based items and points (MixedCriteria.h).
// Module state (private, one per thread): the evaluator of the running fit, which the minimiser's
// callbacks read; set for the fit's lifetime by FitMixed and put back when it returns or unwinds.
#ifndef QZ_LINK_FIT_MIXEDFIT_H
#define QZ_LINK_FIT_MIXEDFIT_H

#include <cstdint>
#include <string>

#include "link/LinkModel.h"
#include "link/fit/MixedCriteria.h"

namespace qz {

// Gradient test of the minimiser (its relative gradient measure).
constexpr double kMixedGradientTolerance = 1e-10;
// Newton polishes at most, each from a fresh Hessian; another is tried while the gradient's
// largest component stays above kMixedPolishAgainAbove.
constexpr std::int32_t kMixedPolishRounds = 3;
constexpr double kMixedPolishAgainAbove = 1e-12;

// Gradient test that the point of a minimiser's fatal end (a line search ended by rounding) must
// pass, polished, for the fit to stand.
constexpr double kMixedRecoveredTolerance = 1e-8;
// Runs of the minimiser at most: after a fatal end away from the minimum it starts again from its
// last accepted point.
constexpr std::int32_t kMixedMinimiserRuns = 3;

enum class MixedFitStatus { ok, failed };

// The outcome of one fit.
struct MixedFitResult {
  MixedFitStatus status = MixedFitStatus::failed;
  std::string reason;      // why it failed; empty when ok
  double slope = 0.0;      // A of theta_old = A theta_new + B (0 when no fit returned)
  double intercept = 0.0;  // B
  // The minimiser returned: the criterion and gradient evaluated at (slope, intercept). False for
  // a problem that cannot be evaluated, a start that is not finite, or a fatal end.
  bool fitReturned = false;
  double criterion = 0.0;
  double gradientIntercept = 0.0;  // dF/dB
  double gradientSlope = 0.0;      // dF/dA
  std::int32_t iterations = 0;     // minimiser iterations, over all its runs
  std::int32_t polishSteps = 0;    // Newton steps taken after it
};

// Fits `method` (stockingLord or haebara) on `problem` from (startSlope, startIntercept), usually
// the Mean/Mean coefficients (PooledMoments.h). Safe to call on several threads at once.
MixedFitResult FitMixed(Method method, const MixedProblem& problem, double startSlope,
                        double startIntercept, const MixedRunOptions& options = {});

}  // namespace qz

#endif  // QZ_LINK_FIT_MIXEDFIT_H
