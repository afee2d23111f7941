// Multi-start check of the characteristic-curve fits: Stocking-Lord and Haebara are refitted from
// K deterministic starting points spread around the Mean/Mean and Mean/Sigma solutions, and the
// solutions are compared with the classic start's, which stays the reported one.
//
// The classic fit ends a few 1e-6 from its minimum (NewtonPolish.h), so fits of one minimum from
// different starts would differ by that much. The check therefore polishes every start's fit, and
// a refit from the classic start, to the minimum's full precision, and compares the starts with
// that refit.
//
// Start k (0-based) is centred on Mean/Mean for even k and on Mean/Sigma for odd k (Mean/Mean
// alone when Mean/Sigma did not run); it lies in direction j = (k / 2) mod 8 at ring
// r = 1 + k / 16, that is slope = A_c exp(0.25 r cos(j pi/4)) and
// intercept = B_c + 0.5 r sin(j pi/4).
//
// Index base: zero-based starts.
// Module state: none.
#ifndef QZ_LINK_MULTISTART_H
#define QZ_LINK_MULTISTART_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/LinkModel.h"
#include "link/ParallelRunner.h"

namespace qz {

// Two polished solutions are the same when slope and intercept each agree within this.
constexpr double kSameSolutionTolerance = 1e-6;
// A start's criterion is lower when it is below the classic start's polished refit by more than
// this fraction of max(1, that criterion): differences of rounding are not findings.
constexpr double kLowerCriterionTolerance = 1e-9;
// Spread of the starting points: log-slope step and intercept step per ring.
constexpr double kStartLogSlopeStep = 0.25;
constexpr double kStartInterceptStep = 0.5;

struct StartPoint {
  double slope = 0.0;
  double intercept = 0.0;
};

struct StartFit {
  StartPoint start;
  MethodStatus status = MethodStatus::notRun;
  std::string reason;  // why it failed
  double slope = 0.0;
  double intercept = 0.0;
  double criterion = 0.0;
  bool sameSolution = false;    // within kSameSolutionTolerance of the classic start's refit
  bool lowerCriterion = false;  // below the classic start's refit's criterion
};

struct MethodStarts {
  Method method = Method::stockingLord;
  bool checked = false;   // false: the method did not run, or no starts were asked
  StartFit classicRefit;  // the polished fit from the classic start
  std::vector<StartFit> fits;
  bool allAgree = false;          // the refit and every start ran, all at the refit's solution
  double classicCriterion = 0.0;  // of the reported fit
  double lowestCriterion = 0.0;   // over the reported fit, the refit and every successful start
  std::int32_t failedStarts = 0;
  std::int32_t lowestStart =
      -1;  // the start that went lowest below the classic criterion; -1: none
  // A start or the refit failed, or a start found a lower criterion: the writers then warn,
  // naming the method.
  bool warns() const {
    return failedStarts > 0 || lowestStart >= 0 || classicRefit.status == MethodStatus::failed;
  }
};

struct MultiStartResult {
  std::int32_t starts = 0;
  std::array<MethodStarts, 2> methods;  // [0] Stocking-Lord, [1] Haebara
};

// The K starting points around the Mean/Mean and Mean/Sigma results of `link`.
std::vector<StartPoint> SpreadStarts(std::int32_t count, const LinkResult& link);

// Compares the polished fits of `classic.method` from `starts` with its polished refit from
// `classic`'s start; the fits run on `jobs` threads.
MethodStarts CompareStarts(const LinkInput& input, const Settings& settings,
                           const MethodResult& classic, const std::vector<StartPoint>& starts,
                           int jobs, const ProgressCallback& progress = {});

// The multi-start check of both characteristic-curve methods of `full` (LinkForms(input,
// settings)) with `count` starts each.
MultiStartResult CheckStarts(const LinkInput& input, const Settings& settings,
                             const LinkResult& full, std::int32_t count, int jobs,
                             const ProgressCallback& progress = {});

}  // namespace qz

#endif  // QZ_LINK_MULTISTART_H
