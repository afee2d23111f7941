/*
 * Carries out the moment methods and the curve fits for forms with polytomous common items.
 * MixedMomentMethods fills the moments and both moment results, and the Mean/Mean coefficients it
 * returns serve as the start given to FitMixedCurve. That function has PrepareCurveFit plan the
 * points, hands the problem to FitMixed and copies the outcome back. Both take the new form from
 * newCommon and the old form from linkItems, so these must be filled beforehand.
 */
#include "link/fit/MixedLink.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "link/fit/CurvePoints.h"
#include "link/fit/MixedFit.h"
#include "link/models/ItemModels.h"

namespace qz {
namespace {

// Every b-type value of `items`: a dichotomous item's b (a 2-category polytomous item's b1), each
// threshold or step of a polytomous one.
std::vector<double> BTypeValues(const ItemList& items) {
  std::vector<double> values;
  for (const Item& item : items) {
    if (IsPolytomousModel(item.model)) {
      // These must be the same values as the b pool in PooledMoments.cpp, or the equality test
      // would judge other numbers than the sd: a 4-category item adds three.
      values.insert(values.end(), item.steps.begin(), item.steps.end());
    } else {
      values.push_back(item.b);
    }
  }
  return values;
}

// True when the b pool of `items` holds one value only: its sd is 0 but for the rounding of the
// mean, so Mean/Sigma has no coefficients.
bool OneBTypeValue(const ItemList& items) {
  const std::vector<double> values = BTypeValues(items);
  // Compares the values, not the sd: 0.1 three times has a computed mean just above 0.1, hence a
  // tiny sd above 0. An empty list gives true without touching front(); a NaN equals nothing, so
  // it is left to the finiteness test.
  return std::all_of(values.begin(), values.end(),
                     [&](double value) { return value == values.front(); });
}

// Why a moment method's coefficients cannot be reported; empty when they can.
std::string MomentFailure(const LinkInput& input, const MethodResult& method) {
  const bool finite = std::isfinite(method.slope) && std::isfinite(method.intercept);
  if (method.method == Method::meanSigma) {
    // Tested before finiteness, because an sd made of rounding error alone gives a finite but
    // meaningless A.
    if (OneBTypeValue(input.newCommon)) {
      return "the common items' b-type values on the new form are all equal (sd 0), and A "
             "divides by their sd";
    }
    // An old sd of 0 over a new sd of 1.2 gives A = 0, which is finite and would pass the last
    // test.
    if (OneBTypeValue(input.linkItems)) {
      return "the common items' b-type values on the old form are all equal (sd 0), so A would "
             "be 0";
    }
  }
  if (finite) return {};
  return std::string("its coefficients are not finite: the pooled moments of the common items' ") +
         (method.method == Method::meanMean ? "a and b" : "b-type values") +
         " allow none (an infinite or NaN parameter, a mean a of 0, or values too large to add up)";
}

MethodResult MomentResult(Method method, const LinearCoefficients& coefficients,
                          const LinkInput& input) {
  MethodResult result;
  result.method = method;
  result.status = MethodStatus::ran;
  result.slope = coefficients.slope;
  result.intercept = coefficients.intercept;
  // Reads the method and coefficients just stored, so those are set first.
  const std::string failure = MomentFailure(input, result);
  if (!failure.empty()) {
    result.status = MethodStatus::failed;
    result.reason = failure;
    result.slope = 0.0;
    result.intercept = 0.0;
  }
  return result;
}

}  // namespace

bool NeedsMixedCriteria(const LinkInput& input) {
  const auto polytomous = [](const Item& item) { return !BehavesDichotomous(item); };
  return std::any_of(input.newCommon.begin(), input.newCommon.end(), polytomous) ||
         std::any_of(input.linkItems.begin(), input.linkItems.end(), polytomous);
}

LinearCoefficients MixedMomentMethods(const LinkInput& input, const Settings& settings,
                                      LinkResult& result) {
  result.newForm = PooledMoments(input.newCommon, settings.sdNm1);
  result.oldForm = PooledMoments(input.linkItems, settings.sdNm1);
  // Kept apart from the stored result, which holds zeros after a failure. With mean a 1.2 new and
  // 1.0 old, mean b 0.5 new and 0.8 old, A = 1.2 and B = 0.8 - 1.2 * 0.5 = 0.2.
  const LinearCoefficients meanMean = PooledMeanMean(result.newForm, result.oldForm);
  result.of(Method::meanMean) = MomentResult(Method::meanMean, meanMean, input);
  result.of(Method::meanSigma) =
      MomentResult(Method::meanSigma, PooledMeanSigma(result.newForm, result.oldForm), input);
  return meanMean;
}

MethodResult FitMixedCurve(const LinkInput& input, const Settings& settings, Method method,
                           double startSlope, double startIntercept, std::int32_t jobs,
                           PointWorkers* workers) {
  MethodResult result;
  // Must come before the problem is built, which reads the scales and the direction from the
  // result this call fills.
  const CurvePlan plan =
      PrepareCurveFit(input, settings, method, startSlope, startIntercept, result);
  if (plan.status != MethodStatus::ran) return result;
  // The criteria read every item at every point: each as an Item, made once.
  const std::vector<Item> newCommon = input.newCommon.Items();
  // The problem holds only pointers to these two vectors, so they must live until FitMixed
  // returns.
  const std::vector<Item> oldCommon = input.linkItems.Items();
  MixedProblem problem;
  problem.newCommon = &newCommon;
  problem.oldCommon = &oldCommon;
  problem.oldScale = result.oldScale;
  problem.newScale = result.newScale;
  problem.D = settings.D;
  problem.direction = result.direction;
  problem.perScaleWeights = settings.perScaleWeights;
  MixedRunOptions options;
  options.threads = jobs;
  options.workers = workers;
  const MixedFitResult fit = FitMixed(method, problem, startSlope, startIntercept, options);
  // Copied before the status test, so a failed fit still shows how far it came; the coefficients
  // are copied only when it stands.
  result.fitReturned = fit.fitReturned;
  result.criterion = fit.criterion;
  result.gradientIntercept = fit.gradientIntercept;
  result.gradientSlope = fit.gradientSlope;
  result.iterations = fit.iterations;
  if (fit.status != MixedFitStatus::ok) {
    result.status = MethodStatus::failed;
    result.reason = fit.reason;
    return result;
  }
  result.status = MethodStatus::ran;
  result.slope = fit.slope;
  result.intercept = fit.intercept;
  return result;
}

}  // namespace qz
