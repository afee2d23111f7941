// The engine adapter: LinkForms and FitCurveMethod over the classic engine, on the points
// CurvePoints.h plans; forms with polytomous common items go to the mixed-format fits
// (MixedLink.h).
#include "link/fit/Link.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Numeric/IRT_scaling/MomentIRTScaling.h"
#include "Numeric/IRT_scaling/PointWorkers.h"
#include "Numeric/IRT_scaling/curveCriterion.h"
#include "Numeric/IRT_scaling/scaleTransform.h"
#include "Numeric/num_recipes/nrutil.h"
#include "link/Names.h"
#include "link/fit/CurvePoints.h"
#include "link/fit/MixedLink.h"
#include "link/fit/NumericFatal.h"
#include "link/models/ItemModels.h"
#include "linking/irtscale.h"

namespace qz {

namespace {

// --- the engine's views of the input -------------------------------------------------------------

// One form's a, b and c columns as the classic engine reads them (three column pointers,
// zero-based): the list's own, or copies of b and c where a polytomous item (of two categories,
// as the classic criteria serve) needs its dichotomous b and c.
struct ItemColumns {
  explicit ItemColumns(const ItemList& items)
      : count(CountOf(items.a())), table{items.a().data(), items.b().data(), items.c().data()} {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!IsPolytomousModel(items.model(i))) continue;
      if (b.empty()) {
        b = items.b();
        c = items.c();
        table[1] = b.data();
        table[2] = c.data();
      }
      const Item item = items[i];
      b[i] = DichotomousB(item);
      c[i] = DichotomousC(item);
    }
  }
  ItemColumns(const ItemColumns&) = delete;
  ItemColumns& operator=(const ItemColumns&) = delete;

  OneBasedArray View(int column) const { return OneBasedArray{table[column]}; }

  std::int32_t count;
  const double* table[3];
  std::vector<double> b, c;  // the copies, when a polytomous item needs them
};

// --- running one fit -----------------------------------------------------------------------------

std::string TransformFailure(std::int16_t status, std::int32_t nItems) {
  if (status == kTransformNotFinite) {
    return "the criterion or its gradient is not finite at the fitted coefficients (a NaN or "
           "infinite ability point, weight or c)";
  }
  return "the work block of " + std::to_string(3 * static_cast<std::int64_t>(nItems)) +
         " doubles could not be had";
}

// Runs the planned fit from the result's start; a fatal numeric end marks it failed.
void RunPlan(const CurvePlan& plan, const ItemColumns& newCommon, const ItemColumns& linkItems,
             const CriterionOptions& options, MethodResult& result) {
  const std::int32_t nItems = linkItems.count;
  double slope = result.startSlope;
  double intercept = result.startIntercept;
  FitReport report;
  std::int16_t status = 0;
  try {
    const FatalEndsThrow fatalEndsThrow;
    status = scaleTransform(plan.method, nItems, CountOf(plan.newScale.points),
                            CountOf(plan.oldScale.points), plan.nWork, newCommon.View(0),
                            newCommon.View(1), newCommon.View(2), linkItems.View(0),
                            linkItems.View(1), linkItems.View(2), ViewOf(plan.newScale.points),
                            ViewOf(plan.oldScale.points), ViewOf(plan.newScale.weights),
                            ViewOf(plan.oldScale.weights), slope, intercept, options, &report);
  } catch (const NumericFatal& fatal) {
    result.status = MethodStatus::failed;
    result.reason = fatal.message;
    return;
  }
  result.fitReturned = true;
  result.criterion = report.criterion;
  result.gradientIntercept = report.gradientIntercept;
  result.gradientSlope = report.gradientSlope;
  result.iterations = report.iterations;
  if (status != 0) {
    result.status = MethodStatus::failed;
    result.reason = TransformFailure(status, nItems);
    return;
  }
  // From a start that is not finite the minimiser cannot move: what it returns is no fit.
  if (!std::isfinite(slope) || !std::isfinite(intercept)) {
    result.status = MethodStatus::failed;
    result.reason = std::isfinite(result.startSlope) && std::isfinite(result.startIntercept)
                        ? "the fit gave no finite coefficients"
                        : "its start, the Mean/Mean coefficients, is not finite";
    return;
  }
  result.status = MethodStatus::ran;
  result.slope = slope;
  result.intercept = intercept;
}

// True when qz runs this fit itself: its points come from the classic rules and its criterion is
// the classic one (D = 1.7, Haebara on both scales, Stocking-Lord on the old scale). Such a fit
// keeps qz's coefficients to the bit; any other is polished to the minimum's full precision, since
// the minimiser's step test alone ends a fit a few 1e-6 short of the minimum, and further where the
// criterion is flat (two common items, a handful of points).
bool IsClassicFit(const CurvePlan& plan, const Settings& settings, Method method) {
  const Direction classic = method == Method::haebara ? Direction::symmetric : Direction::oldScale;
  const Direction direction =
      method == Method::haebara ? settings.haebaraDirection : settings.stockingDirection;
  return plan.source != PointSource::quadrature && settings.D == kLogisticScale &&
         direction == classic;
}

// `workers`: the helpers the caller keeps for its fits, or null for the fit to start its own for
// `jobs` threads.
MethodResult FitCurve(const LinkInput& input, const Settings& settings, Method method,
                      const ItemColumns& newCommon, const ItemColumns& linkItems, double startSlope,
                      double startIntercept, bool polish, std::int32_t jobs,
                      PointWorkers* workers) {
  MethodResult result;
  const CurvePlan plan =
      PrepareCurveFit(input, settings, method, startSlope, startIntercept, result);
  if (plan.status != MethodStatus::ran) return result;
  // `jobs` threads share each evaluation's points; the bits do not depend on it.
  CriterionOptions options{settings.D, CurveDirectionOf(result.direction)};
  options.threads = jobs;
  options.workers = workers;
  options.polish = polish || !IsClassicFit(plan, settings, method);
  RunPlan(plan, newCommon, linkItems, options, result);
  return result;
}

// The moments a moment method divides and multiplies by are not finite for `parameter` (0: a,
// 1: b): its mean, and with `sd` its standard deviation, on either form.
bool MomentsNotFinite(const LinkResult& result, std::size_t parameter, bool sd) {
  for (const Moments* form : {&result.newForm, &result.oldForm}) {
    if (!std::isfinite(form->mean[parameter])) return true;
    if (sd && !std::isfinite(form->sd[parameter])) return true;
  }
  return false;
}

std::string NotFiniteMomentsOf(const char* parameter) {
  return std::string("the moments of the common items' ") + parameter +
         " are not finite (an infinite or NaN " + parameter + ", or values too large to add up)";
}

// True when every item of `items` has the b of the first: their sd is 0, up to the rounding of
// their mean.
bool AllBEqual(const ItemList& items) {
  const double first = DichotomousB(items.front());
  return std::all_of(items.begin(), items.end(),
                     [first](const Item& item) { return DichotomousB(item) == first; });
}

// Why the moment method `method` has no coefficients to report; empty when it has. Moments that
// are not finite give none; Mean/Sigma has none when the b of either form are all equal (one
// item, too), where its A is 0 / 0, x / 0 or 0 / x but for rounding.
std::string MomentMethodFailure(const LinkInput& input, const LinkResult& result, Method method) {
  const MethodResult& moment = result.of(method);
  const bool finite = std::isfinite(moment.slope) && std::isfinite(moment.intercept);
  const bool meanMean = method == Method::meanMean;
  if (!finite && meanMean && MomentsNotFinite(result, 0, false)) return NotFiniteMomentsOf("a");
  if (!finite && MomentsNotFinite(result, 1, !meanMean)) return NotFiniteMomentsOf("b");
  if (!meanMean && AllBEqual(input.newCommon)) {
    return "the common items' b on the new form are all equal (sd 0), and A divides by their sd";
  }
  if (!meanMean && AllBEqual(input.linkItems)) {
    return "the common items' b on the old form are all equal (sd 0), so A would be 0";
  }
  if (finite) return {};
  if (meanMean) return "A = mean a new / mean a old is not finite: the old form's mean a is 0";
  return "A = sd b old / sd b new is not finite: the new form's sd of b is 0 to double precision";
}

// A moment method without coefficients to report failed, with why.
void FailWithoutCoefficients(const LinkInput& input, LinkResult& result, Method method) {
  const std::string failure = MomentMethodFailure(input, result, method);
  if (failure.empty()) return;
  MethodResult& moment = result.of(method);
  moment.status = MethodStatus::failed;
  moment.reason = failure;
  moment.slope = 0.0;
  moment.intercept = 0.0;
}

// The moments of both forms and the two moment methods, as CalculateScalings computes them.
void MomentMethods(const ItemColumns& newCommon, const ItemColumns& linkItems,
                   const Settings& settings, LinkResult& result) {
  const std::int32_t nItems = linkItems.count;
  const std::int32_t useNm1 = settings.sdNm1 ? 1 : 0;
  ItemParamMoments(nItems, useNm1, newCommon.table, result.newForm.mean.data(),
                   result.newForm.sd.data());
  ItemParamMoments(nItems, useNm1, linkItems.table, result.oldForm.mean.data(),
                   result.oldForm.sd.data());
  MethodResult& meanMean = result.of(Method::meanMean);
  meanMean.method = Method::meanMean;
  meanMean.status = MethodStatus::ran;
  MeanMeanIRTScaling(result.newForm.mean[0], result.oldForm.mean[0], result.newForm.mean[1],
                     result.oldForm.mean[1], meanMean.slope, meanMean.intercept);
  MethodResult& meanSigma = result.of(Method::meanSigma);
  meanSigma.method = Method::meanSigma;
  meanSigma.status = MethodStatus::ran;
  MeanSigmaIRTScaling(result.newForm.mean[1], result.oldForm.mean[1], result.newForm.sd[1],
                      result.oldForm.sd[1], meanSigma.slope, meanSigma.intercept);
}

// What the point rules did to the input's points, as warnings of the result (after the input's).
void WarnOfPointRules(LinkResult& result) {
  for (const Method method : {Method::stockingLord, Method::haebara}) {
    const std::string& note = result.of(method).pointsNote;
    if (note.empty()) continue;
    result.warnings.push_back(
        {InputProblem::Severity::warning, 0, std::string(MethodTitle(method)) + ": " + note});
  }
}

// `items` counted by model and categories, in model order, then by categories.
std::vector<ModelCount> ModelCounts(const ItemList& items) {
  std::map<std::pair<ItemModel, std::int32_t>, std::int32_t> counts;
  for (const Item& item : items) ++counts[{item.model, CategoryCount(item)}];
  std::vector<ModelCount> models;
  for (const auto& [key, count] : counts) models.push_back({key.first, key.second, count});
  return models;
}

// Every method failed for an input whose two item lists do not pair up.
LinkResult UnpairedItems(LinkResult result) {
  const std::string reason = "the link items (" + std::to_string(result.nCommon) +
                             ") and their new-form namesakes differ in number";
  for (int m = 0; m < kMethodCount; ++m) {
    result.methods[m].method = static_cast<Method>(m);
    result.methods[m].status = MethodStatus::failed;
    result.methods[m].reason = reason;
  }
  return result;
}

}  // namespace

LinkResult LinkForms(const LinkInput& input, const Settings& settings, std::int32_t jobs) {
  LinkResult result;
  result.inputName = input.inputName;
  result.settings = settings;
  result.nCommon = static_cast<std::int32_t>(input.linkItems.size());
  result.warnings = input.warnings;
  result.commonModels = ModelCounts(input.linkItems);
  if (input.linkItems.size() != input.newCommon.size()) return UnpairedItems(result);
  // One set of helpers for both fits, as many as the larger is worth, started and joined once.
  const std::unique_ptr<PointWorkers> workers =
      MakePointWorkers(jobs, std::max(LargestRunOf(input, settings, Method::stockingLord),
                                      LargestRunOf(input, settings, Method::haebara)));
  if (NeedsMixedCriteria(input)) {
    const LinearCoefficients start = MixedMomentMethods(input, settings, result);
    for (const Method method : {Method::stockingLord, Method::haebara}) {
      result.of(method) =
          FitMixedCurve(input, settings, method, start.slope, start.intercept, jobs, workers.get());
    }
    WarnOfPointRules(result);
    return result;
  }

  const ItemColumns newCommon(input.newCommon);
  const ItemColumns linkItems(input.linkItems);
  MomentMethods(newCommon, linkItems, settings, result);
  const MethodResult& meanMean = result.of(Method::meanMean);
  for (const Method method : {Method::stockingLord, Method::haebara}) {
    // Weights per scale are no classic criterion: the mixed-format criteria compute them, which
    // give a dichotomous item's curve as the classic criteria do.
    result.of(method) =
        settings.perScaleWeights
            ? FitMixedCurve(input, settings, method, meanMean.slope, meanMean.intercept, jobs,
                            workers.get())
            : FitCurve(input, settings, method, newCommon, linkItems, meanMean.slope,
                       meanMean.intercept, false, jobs, workers.get());
  }
  // After the fits took their start from the Mean/Mean coefficients as qz does, finite or not.
  for (const Method method : {Method::meanMean, Method::meanSigma}) {
    FailWithoutCoefficients(input, result, method);
  }
  WarnOfPointRules(result);
  return result;
}

MethodResult FitCurveMethod(const LinkInput& input, const Settings& settings, Method method,
                            double startSlope, double startIntercept, bool polish) {
  if (input.linkItems.size() != input.newCommon.size()) {
    LinkResult unpaired;
    unpaired.nCommon = static_cast<std::int32_t>(input.linkItems.size());
    return UnpairedItems(unpaired).of(method);
  }
  if (NeedsMixedCriteria(input) || settings.perScaleWeights) {
    return FitMixedCurve(input, settings, method, startSlope, startIntercept, 1, nullptr);
  }
  const ItemColumns newCommon(input.newCommon);
  const ItemColumns linkItems(input.linkItems);
  return FitCurve(input, settings, method, newCommon, linkItems, startSlope, startIntercept, polish,
                  1, nullptr);
}

}  // namespace qz
