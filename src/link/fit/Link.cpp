// The engine adapter: LinkForms, FitCurveMethod and DefaultQuadrature over the classic engine.
// Every decision about which points a characteristic-curve method uses comes from the classic
// slot rules (ClassicSlotDecisions) and the classic point preparations (SpacedSample, discretize),
// so this layer cannot drift from what qz does.
#include "link/fit/Link.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Numeric/IRT_scaling/MomentIRTScaling.h"
#include "Numeric/IRT_scaling/PointWorkers.h"
#include "Numeric/IRT_scaling/curveCriterion.h"
#include "Numeric/IRT_scaling/scaleTransform.h"
#include "Numeric/num_recipes/nrutil.h"
#include "link/fit/NumericFatal.h"
#include "linking/irtscale.h"

namespace qz {

namespace {

// Ends of the default quadrature.
constexpr double kQuadratureLow = -4.0;
constexpr double kQuadratureHigh = 4.0;

constexpr char kNewSectionName[] = "$Theta_Distribution";
constexpr char kOldSectionName[] = "$Link_Theta_Distribution";

// --- the engine's views of the input -------------------------------------------------------------

// One form's parameter columns as the classic table type (three column pointers, zero-based).
struct ItemColumns {
  explicit ItemColumns(const std::vector<Item>& items) {
    for (const Item& item : items) {
      a.push_back(item.a);
      b.push_back(item.b);
      c.push_back(item.c);
    }
    table[0] = a.data();
    table[1] = b.data();
    table[2] = c.data();
  }
  ItemColumns(const ItemColumns&) = delete;
  ItemColumns& operator=(const ItemColumns&) = delete;

  OneBasedArray View(int column) const { return OneBasedArray{table[column]}; }

  std::vector<double> a, b, c;
  ItemParamTable table{};
};

OneBasedArray ViewOf(const std::vector<double>& values) {
  return OneBasedArray{values.empty() ? nullptr : values.data()};
}

std::int32_t CountOf(const std::vector<double>& values) {
  return static_cast<std::int32_t>(values.size());
}

AbilityLayout LayoutOf(const LinkInput& input) {
  return {input.newThetas.present, input.newThetas.weighted(), CountOf(input.newThetas.points),
          input.oldThetas.present, input.oldThetas.weighted(), CountOf(input.oldThetas.points)};
}

PointSet GivenPoints(const AbilitySection& section) { return {section.points, section.weights}; }

// The equal-weight sample Stocking-Lord method 2 takes of the old points.
PointSet SampledPoints(const AbilitySection& section, std::int32_t nSample) {
  const std::int32_t nTheta = CountOf(section.points);
  const std::int32_t capacity = nSample < nTheta ? nSample : nTheta;
  PointSet sample;
  if (capacity <= 0) return sample;
  sample.points.resize(static_cast<std::size_t>(capacity));
  sample.weights.resize(static_cast<std::size_t>(capacity));
  const std::int32_t n = SpacedSample(nTheta, nSample, section.points.data(), sample.points.data(),
                                      sample.weights.data());
  sample.points.resize(static_cast<std::size_t>(n));
  sample.weights.resize(static_cast<std::size_t>(n));
  return sample;
}

// A section's points binned onto the Haebara grid as Haebara method 4 bins them.
PointSet BinnedPoints(const AbilitySection& section, std::int32_t nBins) {
  // discretize addresses its outputs from 1: element 0 of each vector is a spare.
  std::vector<double> midpoints(static_cast<std::size_t>(nBins) + 1);
  std::vector<double> frequencies(static_cast<std::size_t>(nBins) + 1);
  discretize(CountOf(section.points), nBins, kHaebaraGridLow, kHaebaraGridHigh,
             ViewOf(section.points), midpoints.data(), frequencies.data());
  return {std::vector<double>(midpoints.begin() + 1, midpoints.end()),
          std::vector<double>(frequencies.begin() + 1, frequencies.end())};
}

// --- the points of one characteristic-curve fit --------------------------------------------------

// How one characteristic-curve method is to be run: by which method code, on which points, or
// why it is not run or cannot be.
struct CurvePlan {
  MethodStatus status = MethodStatus::ran;  // ran: run it; notRun / failed: with `reason`
  std::string reason;
  std::int16_t method = 0;
  std::int32_t nWork = 0;
  PointSource source = PointSource::none;
  PointSet newScale;  // the points as scaleTransform reads them (method 2 and 4: as given)
  PointSet oldScale;
  PointSet newUsed;  // the points the criterion sums over (the sample, the bins)
  PointSet oldUsed;
};

// The plan for points that the fit reads as they are.
CurvePlan AsGiven(std::int16_t method, std::int32_t nWork, PointSource source, PointSet newScale,
                  PointSet oldScale) {
  CurvePlan plan;
  plan.method = method;
  plan.nWork = nWork;
  plan.source = source;
  plan.newUsed = newScale;
  plan.oldUsed = oldScale;
  plan.newScale = std::move(newScale);
  plan.oldScale = std::move(oldScale);
  return plan;
}

CurvePlan NotRun(const std::string& reason) {
  CurvePlan plan;
  plan.status = MethodStatus::notRun;
  plan.reason = reason;
  return plan;
}

CurvePlan Failed(const std::string& reason) {
  CurvePlan plan;
  plan.status = MethodStatus::failed;
  plan.reason = reason;
  return plan;
}

std::string MissingSections(const LinkInput& input, bool needsNew) {
  const bool newMissing = needsNew && !input.newThetas.present;
  const bool oldMissing = !input.oldThetas.present;
  if (newMissing && oldMissing) {
    return std::string("no ") + kNewSectionName + " and no " + kOldSectionName + " section";
  }
  return std::string("no ") + (newMissing ? kNewSectionName : kOldSectionName) + " section";
}

std::string CountsDiffer(const LinkInput& input) {
  return std::string("both ability distributions are weighted but ") + kNewSectionName + " has " +
         std::to_string(input.newThetas.points.size()) + " points and " + kOldSectionName +
         " has " + std::to_string(input.oldThetas.points.size());
}

// The default quadrature as the points of both scales, for `method`; or not run, when the
// settings keep the classic rule, with `missing` as the reason.
CurvePlan QuadraturePlan(const Settings& settings, std::int16_t method,
                         const std::string& missing) {
  if (settings.classicPoints) return NotRun(missing);
  if (settings.quadraturePoints < 1) {
    return Failed("the default quadrature needs at least 1 point, not " +
                  std::to_string(settings.quadraturePoints));
  }
  const PointSet quadrature = DefaultQuadrature(settings.quadraturePoints);
  return AsGiven(method, settings.quadraturePoints, PointSource::quadrature, quadrature,
                 quadrature);
}

// Haebara: the classic slot's method, nWork and points; the default quadrature where the classic
// rule does not run it.
CurvePlan HaebaraPlan(const LinkInput& input, const Settings& settings) {
  const SlotDecision decision = ClassicSlotDecisions(LayoutOf(input)).haebara;
  if (decision.plan == SlotPlan::countsDiffer) return Failed(CountsDiffer(input));
  if (decision.plan == SlotPlan::notRun) {
    return QuadraturePlan(settings, haebaraGiven, MissingSections(input, true));
  }
  if (decision.method == haebaraGiven) {
    return AsGiven(haebaraGiven, decision.nWork, PointSource::given, GivenPoints(input.newThetas),
                   GivenPoints(input.oldThetas));
  }
  // Method 4 bins the points itself and reads no weights.
  CurvePlan plan = AsGiven(haebaraGrid, decision.nWork, PointSource::binned,
                           {input.newThetas.points, {}}, {input.oldThetas.points, {}});
  plan.newUsed = BinnedPoints(input.newThetas, decision.nWork);
  plan.oldUsed = BinnedPoints(input.oldThetas, decision.nWork);
  return plan;
}

// Stocking-Lord on the old scale only: the classic slot's method, nWork and points, or the default
// quadrature (method 1 on its old-scale copy) without the old distribution.
CurvePlan OldScaleStockingPlan(const LinkInput& input, const Settings& settings) {
  const SlotDecision decision = ClassicSlotDecisions(LayoutOf(input)).stockingLord;
  if (decision.plan != SlotPlan::run) {
    return QuadraturePlan(settings, stockingGiven, MissingSections(input, false));
  }
  if (decision.method == stockingGiven) {
    return AsGiven(stockingGiven, decision.nWork, PointSource::given, {},
                   GivenPoints(input.oldThetas));
  }
  // Method 2 samples the points itself.
  CurvePlan plan = AsGiven(stockingSampled, decision.nWork, PointSource::sampled, {},
                           {input.oldThetas.points, {}});
  plan.oldUsed = SampledPoints(input.oldThetas, decision.nWork);
  return plan;
}

// Stocking-Lord with the new-scale term: the point sets of both scales that the Haebara rules
// give (given, or binned, then read as given by method 1), or the default quadrature.
CurvePlan BothScalesStockingPlan(const LinkInput& input, const Settings& settings) {
  CurvePlan haebara = HaebaraPlan(input, settings);
  if (haebara.status != MethodStatus::ran) return haebara;
  // Method 1 reads both scales' points as given: the bins are handed over as such.
  return AsGiven(stockingGiven, haebara.nWork, haebara.source, std::move(haebara.newUsed),
                 std::move(haebara.oldUsed));
}

// A section whose weights column does not match its points cannot be read by any fit.
std::string SectionShapeProblem(const LinkInput& input) {
  for (const auto& [section, name] :
       {std::pair<const AbilitySection&, const char*>{input.newThetas, kNewSectionName},
        std::pair<const AbilitySection&, const char*>{input.oldThetas, kOldSectionName}}) {
    if (section.weighted() && section.weights.size() != section.points.size()) {
      return std::string(name) + " has " + std::to_string(section.points.size()) + " points but " +
             std::to_string(section.weights.size()) + " weights";
    }
  }
  return {};
}

CurvePlan PlanFor(const LinkInput& input, const Settings& settings, Method method) {
  const std::string shape = SectionShapeProblem(input);
  if (!shape.empty()) return Failed(shape);
  if (method == Method::haebara) return HaebaraPlan(input, settings);
  if (settings.stockingDirection == Direction::oldScale) {
    return OldScaleStockingPlan(input, settings);
  }
  return BothScalesStockingPlan(input, settings);
}

// --- running one fit -----------------------------------------------------------------------------

CurveDirection CurveDirectionOf(Direction direction) {
  switch (direction) {
    case Direction::oldScale:
      return CurveDirection::oldScale;
    case Direction::newScale:
      return CurveDirection::newScale;
    case Direction::symmetric:
      break;
  }
  return CurveDirection::symmetric;
}

std::string TransformFailure(std::int16_t status, std::int32_t nItems) {
  if (status == kTransformNotFinite) {
    return "the criterion or its gradient is not finite at the fitted coefficients (a NaN or "
           "infinite ability point, weight or c)";
  }
  return "the work block of " + std::to_string(3 * static_cast<std::int64_t>(nItems)) +
         " doubles could not be had";
}

// Fills the points the fit used, as the result reports them: only the scales its direction uses.
void ReportPoints(const CurvePlan& plan, Direction direction, MethodResult& result) {
  result.points = plan.source;
  const bool usesOld = UsesOldScale(CurveDirectionOf(direction));
  const bool usesNew = UsesNewScale(CurveDirectionOf(direction));
  if (usesOld) result.oldScale = plan.oldUsed;
  if (usesNew) result.newScale = plan.newUsed;
  result.nPoints = CountOf(usesOld ? result.oldScale.points : result.newScale.points);
}

// Runs the planned fit from the result's start; a fatal numeric end marks it failed.
void RunPlan(const CurvePlan& plan, const ItemColumns& newCommon, const ItemColumns& linkItems,
             const CriterionOptions& options, MethodResult& result) {
  const std::int32_t nItems = CountOf(linkItems.a);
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

// Item·points of the largest run of the planned fit of `method` (0 when it does not run): a
// Haebara run over both scales covers each point of both.
std::int64_t LargestRunOf(const LinkInput& input, const Settings& settings, Method method) {
  const CurvePlan plan = PlanFor(input, settings, method);
  if (plan.status != MethodStatus::ran) return 0;
  const bool bothScales =
      method == Method::haebara && settings.haebaraDirection == Direction::symmetric;
  return static_cast<std::int64_t>(plan.nWork) * static_cast<std::int64_t>(input.linkItems.size()) *
         (bothScales ? 2 : 1);
}

// `workers`: the helpers the caller keeps for its fits, or null for the fit to start its own for
// `jobs` threads.
MethodResult FitCurve(const LinkInput& input, const Settings& settings, Method method,
                      const ItemColumns& newCommon, const ItemColumns& linkItems, double startSlope,
                      double startIntercept, bool polish, std::int32_t jobs,
                      PointWorkers* workers) {
  MethodResult result;
  result.method = method;
  result.direction =
      method == Method::haebara ? settings.haebaraDirection : settings.stockingDirection;
  result.startSlope = startSlope;
  result.startIntercept = startIntercept;
  if (method != Method::haebara && method != Method::stockingLord) {
    result.status = MethodStatus::failed;
    result.reason = "not a characteristic-curve method";
    return result;
  }
  const CurvePlan plan = PlanFor(input, settings, method);
  if (plan.status != MethodStatus::ran) {
    result.status = plan.status;
    result.reason = plan.reason;
    return result;
  }
  ReportPoints(plan, result.direction, result);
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
bool AllBEqual(const std::vector<Item>& items) {
  return std::all_of(items.begin(), items.end(),
                     [&](const Item& item) { return item.b == items.front().b; });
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
  const std::int32_t nItems = CountOf(linkItems.a);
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

PointSet DefaultQuadrature(std::int32_t n) {
  PointSet quadrature;
  if (n < 1) return quadrature;
  double total = 0.0;
  for (std::int32_t k = 0; k < n; ++k) {
    const double point =
        n == 1 ? 0.0 : kQuadratureLow + (kQuadratureHigh - kQuadratureLow) * k / (n - 1);
    // The normal density up to its constant, which the normalisation cancels.
    const double density = std::exp(-0.5 * point * point);
    quadrature.points.push_back(point);
    quadrature.weights.push_back(density);
    total += density;
  }
  for (double& weight : quadrature.weights) weight /= total;
  return quadrature;
}

LinkResult LinkForms(const LinkInput& input, const Settings& settings, std::int32_t jobs) {
  LinkResult result;
  result.inputName = input.inputName;
  result.settings = settings;
  result.nCommon = static_cast<std::int32_t>(input.linkItems.size());
  result.warnings = input.warnings;
  if (input.linkItems.size() != input.newCommon.size()) return UnpairedItems(result);

  const ItemColumns newCommon(input.newCommon);
  const ItemColumns linkItems(input.linkItems);
  MomentMethods(newCommon, linkItems, settings, result);
  const MethodResult& meanMean = result.of(Method::meanMean);
  // One set of helpers for both fits, as many as the larger is worth, started and joined once.
  const std::unique_ptr<PointWorkers> workers =
      MakePointWorkers(jobs, std::max(LargestRunOf(input, settings, Method::stockingLord),
                                      LargestRunOf(input, settings, Method::haebara)));
  for (const Method method : {Method::stockingLord, Method::haebara}) {
    result.of(method) = FitCurve(input, settings, method, newCommon, linkItems, meanMean.slope,
                                 meanMean.intercept, false, jobs, workers.get());
  }
  // After the fits took their start from the Mean/Mean coefficients as qz does, finite or not.
  for (const Method method : {Method::meanMean, Method::meanSigma}) {
    FailWithoutCoefficients(input, result, method);
  }
  return result;
}

MethodResult FitCurveMethod(const LinkInput& input, const Settings& settings, Method method,
                            double startSlope, double startIntercept, bool polish) {
  if (input.linkItems.size() != input.newCommon.size()) {
    LinkResult unpaired;
    unpaired.nCommon = static_cast<std::int32_t>(input.linkItems.size());
    return UnpairedItems(unpaired).of(method);
  }
  const ItemColumns newCommon(input.newCommon);
  const ItemColumns linkItems(input.linkItems);
  return FitCurve(input, settings, method, newCommon, linkItems, startSlope, startIntercept, polish,
                  1, nullptr);
}

}  // namespace qz
