// Leave-one-out refits through LinkForms, run in parallel by index, then the SEs per method.
#include "link/diagnostics/Jackknife.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "link/fit/Link.h"

namespace qz {
namespace {

// Fewer successful replicates than this give no spread to speak of.
constexpr std::int32_t kMinimumReplicates = 2;

// Both coefficients must be finite, because one NaN or infinity in the lists that Estimate builds
// would spoil the mean and the standard error of the whole method.
bool Finite(double slope, double intercept) {
  return std::isfinite(slope) && std::isfinite(intercept);
}

// Refits all methods once with common item leftOut removed, then keeps one outcome per method. It
// only reads its arguments and returns its own replicate, which lets Jackknife run it for many
// indexes at once. leftOut must be a valid index into linkItems.
JackknifeReplicate RunReplicate(const LinkInput& input, const Settings& settings,
                                const LinkResult& full, std::int32_t leftOut) {
  JackknifeReplicate replicate;
  replicate.leftOut = leftOut;
  replicate.itemName = input.linkItems[static_cast<std::size_t>(leftOut)].name;
  const LinkResult fit = LinkForms(WithoutCommonItems(input, {leftOut}), settings);
  for (int m = 0; m < kMethodCount; ++m) {
    // The entry keeps its default notRun. Estimate never reads it, since it returns early on the
    // same status of the full fit.
    if (full.methods[m].status != MethodStatus::ran) continue;  // not asked of the replicates
    const MethodResult& result = fit.methods[m];
    ReplicateFit& out = replicate.fits[m];
    // The coefficients are copied before the fit is judged, so a failed entry may hold unusable
    // numbers: check status before reading them.
    out.slope = result.slope;
    out.intercept = result.intercept;
    if (result.status == MethodStatus::ran && Finite(result.slope, result.intercept)) {
      out.status = MethodStatus::ran;
    } else {
      out.status = MethodStatus::failed;
      // A method can report that it ran and still give a coefficient that is not finite; with no
      // reason of its own, it gets this text.
      out.reason = result.reason.empty() ? "the fit gave no finite coefficients" : result.reason;
    }
  }
  return replicate;
}

// Gathers one method's successful replicates and turns them into two standard errors. On an early
// return computed stays false and reason says why.
JackknifeEstimate Estimate(const std::vector<JackknifeReplicate>& replicates, int method,
                           const MethodResult& full) {
  JackknifeEstimate estimate;
  if (full.status != MethodStatus::ran) {
    estimate.reason = std::string("the method ") +
                      (full.status == MethodStatus::failed ? "failed" : "did not run") +
                      " on the whole input: " + full.reason;
    return estimate;
  }
  std::vector<double> slopes, intercepts;
  for (const JackknifeReplicate& replicate : replicates) {
    // Slope and intercept are pushed together, so both lists have the same length and one used
    // count serves both.
    const ReplicateFit& fit = replicate.fits[method];
    if (fit.status == MethodStatus::ran) {
      slopes.push_back(fit.slope);
      intercepts.push_back(fit.intercept);
    } else {
      ++estimate.failed;
    }
  }
  estimate.used = static_cast<std::int32_t>(slopes.size());
  if (estimate.used < kMinimumReplicates) {
    estimate.reason = "fewer than 2 replicates succeeded";
    return estimate;
  }
  estimate.slopeSe = JackknifeStandardError(slopes, estimate.slopeMean);
  estimate.interceptSe = JackknifeStandardError(intercepts, estimate.interceptMean);
  estimate.computed = true;
  return estimate;
}

}  // namespace

// linkItems and newCommon run in parallel, so an item must leave both at the same position. The
// remaining items move up: dropping {1} from four items keeps 0, 2 and 3, now numbered 0, 1 and 2.
// An index outside the range matches nothing.
LinkInput WithoutCommonItems(const LinkInput& input, const std::vector<std::int32_t>& items) {
  LinkInput subset = input;
  subset.linkItems.clear();
  subset.newCommon.clear();
  for (std::size_t i = 0; i < input.linkItems.size(); ++i) {
    if (std::find(items.begin(), items.end(), static_cast<std::int32_t>(i)) != items.end())
      continue;
    subset.linkItems.push_back(input.linkItems[i]);
    subset.newCommon.push_back(input.newCommon[i]);
  }
  return subset;
}

double JackknifeStandardError(const std::vector<double>& values, double& mean) {
  mean = 0.0;
  if (values.empty()) return 0.0;
  for (double x : values) mean += x;
  const double n = static_cast<double>(values.size());
  mean /= n;
  // mean is already set to the single value here; one value has no spread.
  if (values.size() < 2) return 0.0;
  double squares = 0.0;
  for (double x : values) squares += (x - mean) * (x - mean);
  // Leave-one-out estimates share most of their data and lie close together, so the sum is scaled
  // by (n - 1)/n, not 1/(n - 1). For 1, 2, 3 the mean is 2, the squares sum to 2 and the result is
  // sqrt(2/3 * 2), about 1.155.
  return std::sqrt((n - 1.0) / n * squares);
}

JackknifeResult Jackknife(const LinkInput& input, const Settings& settings, const LinkResult& full,
                          int jobs, const ProgressCallback& progress) {
  JackknifeResult result;
  const std::int32_t n = static_cast<std::int32_t>(input.linkItems.size());
  if (n < kMinimumJackknifeItems) {
    result.reason = "the jackknife needs at least 3 common items";
    return result;
  }
  result.available = true;
  // Sized before the run so that each task assigns only its own element and the vector never
  // reallocates under the threads.
  result.replicates.resize(static_cast<std::size_t>(n));
  RunIndexed(
      result.replicates.size(), jobs,
      [&](std::size_t i) {
        result.replicates[i] = RunReplicate(input, settings, full, static_cast<std::int32_t>(i));
      },
      progress);
  for (int m = 0; m < kMethodCount; ++m) {
    result.estimates[m] = Estimate(result.replicates, m, full.methods[m]);
  }
  return result;
}

}  // namespace qz
