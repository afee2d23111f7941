// Starting points, refits from them in parallel, and the comparison with the classic start.
#include "link/diagnostics/MultiStart.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "link/fit/Link.h"

namespace qz {
namespace {

// Eight directions give steps of 45 degrees. With two centres per direction, a ring holds 16
// starts.
constexpr int kStartDirections = 8;
constexpr double kPi = 3.14159265358979323846;

bool Ran(const MethodResult& result) { return result.status == MethodStatus::ran; }

// The polished fit of `method` from `start`.
StartFit FitFrom(const LinkInput& input, const Settings& settings, Method method,
                 const StartPoint& start) {
  StartFit fit;
  fit.start = start;
  const MethodResult result =
      FitCurveMethod(input, settings, method, start.slope, start.intercept, true);
  fit.slope = result.slope;
  fit.intercept = result.intercept;
  fit.criterion = result.criterion;
  // The criterion is tested too, because CompareWith orders fits by it and any comparison with NaN
  // is simply false, which would hide a bad fit.
  const bool finite = std::isfinite(result.slope) && std::isfinite(result.intercept) &&
                      std::isfinite(result.criterion);
  if (!Ran(result) || !finite) {
    fit.status = MethodStatus::failed;
    fit.reason = result.reason.empty() ? "the fit gave no finite solution" : result.reason;
    return fit;
  }
  fit.status = MethodStatus::ran;
  return fit;
}

// Marks how `fit` compares with `reference`; both ran.
void CompareWith(const StartFit& reference, StartFit& fit) {
  // Slope and intercept are each tested on their own, limits included: slopes 1.2 and 1.2000005
  // count as equal, 1.2 and 1.200002 do not.
  fit.sameSolution = std::fabs(fit.slope - reference.slope) <= kSameSolutionTolerance &&
                     std::fabs(fit.intercept - reference.intercept) <= kSameSolutionTolerance;
  // The margin is relative for large criteria and absolute for small ones: a reference of 50 needs
  // a drop of more than 5e-8, a reference of 0.02 one of more than 1e-9.
  fit.lowerCriterion = fit.criterion < reference.criterion - kLowerCriterionTolerance *
                                                                 std::max(1.0, reference.criterion);
}

}  // namespace

// Builds the starts from k alone, without random numbers, so the same link result and count give
// the same list. A smaller count yields a prefix of a larger one.
std::vector<StartPoint> SpreadStarts(std::int32_t count, const LinkResult& link) {
  const MethodResult& meanMean = link.of(Method::meanMean);
  const MethodResult& meanSigma = link.of(Method::meanSigma);
  // The start's slope is the centre's times an exponential, so it takes the centre's sign; a
  // Mean/Sigma slope that is not positive is therefore not used as a centre.
  const bool sigmaCentre = Ran(meanSigma) && meanSigma.slope > 0.0;
  std::vector<StartPoint> starts;
  for (std::int32_t k = 0; k < count; ++k) {
    const MethodResult& centre = (k % 2 == 1 && sigmaCentre) ? meanSigma : meanMean;
    // Starts 2i and 2i + 1 share a direction: k = 4 and k = 5 both get direction 2, an angle of
    // pi/2.
    const int direction = (k / 2) % kStartDirections;
    // The division is done in integers before the cast, so k = 0 to 15 lie on ring 1 and k = 16 to
    // 31 on ring 2.
    const double ring = 1.0 + static_cast<double>(k / (2 * kStartDirections));
    const double angle = direction * (2.0 * kPi / kStartDirections);
    StartPoint start;
    // For k = 0 the slope is multiplied by exp(0.25), about 1.284, and for k = 8 by exp(-0.25),
    // about 0.779.
    start.slope = centre.slope * std::exp(kStartLogSlopeStep * ring * std::cos(angle));
    start.intercept = centre.intercept + kStartInterceptStep * ring * std::sin(angle);
    starts.push_back(start);
  }
  return starts;
}

// Refits one method from its classic start and from each given start, then judges the starts in
// index order after the parallel run, so the outcome does not depend on which task finished first.
MethodStarts CompareStarts(const LinkInput& input, const Settings& settings,
                           const MethodResult& classic, const std::vector<StartPoint>& starts,
                           int jobs, const ProgressCallback& progress) {
  MethodStarts result;
  result.method = classic.method;
  // The method is already set, so the result can be named even though checked stays false.
  if (!Ran(classic) || starts.empty()) return result;
  result.checked = true;
  result.classicCriterion = classic.criterion;
  // Task 0 is the refit from the classic start, task k + 1 start k.
  std::vector<StartFit> fits(starts.size() + 1);
  RunIndexed(
      fits.size(), jobs,
      [&](std::size_t k) {
        const StartPoint start =
            k == 0 ? StartPoint{classic.startSlope, classic.startIntercept} : starts[k - 1];
        fits[k] = FitFrom(input, settings, classic.method, start);
      },
      progress);
  result.classicRefit = fits.front();
  result.fits.assign(fits.begin() + 1, fits.end());
  const bool refitRan = result.classicRefit.status == MethodStatus::ran;
  result.allAgree = refitRan;
  // The baseline is the lower of the reported and the refitted criterion, so a start must beat
  // both to become lowestStart.
  result.lowestCriterion = classic.criterion;
  if (refitRan) result.lowestCriterion = std::min(classic.criterion, result.classicRefit.criterion);
  for (std::size_t k = 0; k < result.fits.size(); ++k) {
    StartFit& fit = result.fits[k];
    if (fit.status != MethodStatus::ran) {
      ++result.failedStarts;
      result.allAgree = false;
      continue;
    }
    // Without a successful refit both flags keep their default false, so allAgree stays false and
    // lowestStart stays -1.
    if (refitRan) CompareWith(result.classicRefit, fit);
    if (!fit.sameSolution) result.allAgree = false;
    // This must come before the minimum is updated below, or no start could be under it. With a
    // baseline of 0.5 and starts at 0.4, 0.3 and 0.35, lowestStart goes to 0, then 1, and stays
    // there.
    if (fit.lowerCriterion && fit.criterion < result.lowestCriterion) {
      result.lowestStart = static_cast<std::int32_t>(k);
    }
    result.lowestCriterion = std::min(result.lowestCriterion, fit.criterion);
  }
  return result;
}

MultiStartResult CheckStarts(const LinkInput& input, const Settings& settings,
                             const LinkResult& full, std::int32_t count, int jobs,
                             const ProgressCallback& progress) {
  MultiStartResult result;
  result.starts = count;
  const std::vector<StartPoint> starts = SpreadStarts(count, full);
  const Method curveMethods[2] = {Method::stockingLord, Method::haebara};
  // Progress counts both methods' fits (each one's refit and starts) as one run.
  const std::size_t total = 2 * (starts.size() + 1);
  std::size_t before = 0;
  for (int m = 0; m < 2; ++m) {
    const MethodResult& classic = full.of(curveMethods[m]);
    ProgressCallback shifted;
    if (progress) {
      // before is captured by value, fixing this method's offset. With 16 starts total is 34, and
      // the second method's counts begin after 17.
      shifted = [&, before](std::size_t finished, std::size_t) {
        progress(before + finished, total);
      };
    }
    result.methods[m] = CompareStarts(input, settings, classic, starts, jobs, shifted);
    // Set by position, so the label fits its slot whatever the classic result carries.
    result.methods[m].method = curveMethods[m];
    before += starts.size() + 1;
  }
  return result;
}

}  // namespace qz
