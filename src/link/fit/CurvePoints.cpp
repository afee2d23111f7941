// The points of each characteristic-curve fit, by the classic slot rules (ClassicSlotDecisions)
// and the classic point preparations (SpacedSample, discretize), or the default quadrature where
// those rules would not run the method, so that this layer cannot drift from what qz does.
#include "link/fit/CurvePoints.h"

#include <cmath>
#include <string>
#include <utility>

#include "Numeric/IRT_scaling/scaleTransform.h"
#include "link/equating/EquatingChecks.h"
#include "linking/irtscale.h"

namespace qz {

namespace {

// Ends of the default quadrature.
constexpr double kQuadratureLow = -4.0;
constexpr double kQuadratureHigh = 4.0;

constexpr char kNewSectionName[] = "$Theta_Distribution";
constexpr char kOldSectionName[] = "$Link_Theta_Distribution";

AbilityLayout LayoutOf(const LinkInput& input) {
  return {input.newThetas.present, input.newThetas.weighted(), CountOf(input.newThetas.points),
          input.oldThetas.present, input.oldThetas.weighted(), CountOf(input.oldThetas.points)};
}

PointSet GivenPoints(const AbilitySection& section) { return {section.points, section.weights}; }

// The equal-weight sample Stocking-Lord method 2 takes of the old points.
PointSet SampledPoints(const AbilitySection& section, std::int32_t nSample) {
  const std::int32_t nTheta = CountOf(section.points);
  const std::int32_t capacity = nSample < nTheta ? nSample : nTheta;
  if (capacity <= 0) return {};
  std::vector<double> points(static_cast<std::size_t>(capacity));
  std::vector<double> weights(static_cast<std::size_t>(capacity));
  const std::int32_t n =
      SpacedSample(nTheta, nSample, section.points.data(), points.data(), weights.data());
  points.resize(static_cast<std::size_t>(n));
  weights.resize(static_cast<std::size_t>(n));
  return {std::move(points), std::move(weights)};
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
    CurvePlan plan = QuadraturePlan(settings, haebaraGiven, MissingSections(input, true));
    const AbilitySection& lone = input.newThetas.present ? input.newThetas : input.oldThetas;
    if (plan.status == MethodStatus::ran && lone.present) {
      plan.note = std::string("the ") +
                  (input.newThetas.present ? kNewSectionName : kOldSectionName) + " section's " +
                  std::to_string(lone.points.size()) +
                  " points are not used: the classic rule needs both sections, so the default "
                  "quadrature of " +
                  std::to_string(plan.nWork) + " points serves both scales";
    }
    return plan;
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
  plan.note = "the " + std::to_string(input.newThetas.points.size()) + " new-scale and " +
              std::to_string(input.oldThetas.points.size()) +
              " old-scale points are replaced by their frequencies on " +
              std::to_string(decision.nWork) +
              " bins over [-5, 5], since the classic rule bins points unless both sections are "
              "weighted" +
              (input.newThetas.weighted() || input.oldThetas.weighted()
                   ? " (the weights of the weighted one are not used)"
                   : "");
  return plan;
}

// 2nd, 3rd, 4th, 11th, 21st, ...
std::string Ordinal(std::size_t n) {
  const std::size_t teen = n % 100;
  const char* suffix = "th";
  if (teen < 11 || teen > 13) {
    if (n % 10 == 1) suffix = "st";
    if (n % 10 == 2) suffix = "nd";
    if (n % 10 == 3) suffix = "rd";
  }
  return std::to_string(n) + suffix;
}

// Stocking-Lord on the old scale only: the classic slot's method, nWork and points, or the default
// quadrature (method 1 on its old-scale copy) without the old distribution.
CurvePlan OldScaleStockingPlan(const LinkInput& input, const Settings& settings) {
  const SlotDecision decision = ClassicSlotDecisions(LayoutOf(input)).stockingLord;
  if (decision.plan != SlotPlan::run) {
    CurvePlan plan = QuadraturePlan(settings, stockingGiven, MissingSections(input, false));
    if (plan.status == MethodStatus::ran && input.newThetas.present) {
      plan.note = std::string("the ") + kNewSectionName + " section's " +
                  std::to_string(input.newThetas.points.size()) +
                  " points are not used: the classic rule reads the old scale's, so the default "
                  "quadrature of " +
                  std::to_string(plan.nWork) + " points serves";
    }
    return plan;
  }
  if (decision.method == stockingGiven) {
    return AsGiven(stockingGiven, decision.nWork, PointSource::given, {},
                   GivenPoints(input.oldThetas));
  }
  // Method 2 samples the points itself.
  CurvePlan plan = AsGiven(stockingSampled, decision.nWork, PointSource::sampled, {},
                           {input.oldThetas.points, {}});
  plan.oldUsed = SampledPoints(input.oldThetas, decision.nWork);
  const std::size_t given = input.oldThetas.points.size();
  const std::size_t used = plan.oldUsed.points.size();
  if (used < given) {
    const std::size_t stride = given / used;
    plan.note = "the " + std::to_string(given) +
                " unweighted old-scale points are sampled down to " + std::to_string(used) +
                " of equal weight (" +
                (stride == 1 ? "the first " + std::to_string(used)
                             : "every " + Ordinal(stride) + " from the first") +
                "; " + std::to_string(given - used) +
                " are left out), since the classic rule takes at most " +
                std::to_string(decision.nWork) + " unweighted points";
  }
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

// Why the points a criterion sums over cannot weigh it, on a scale `direction` uses: the rule of
// an equating's groups (CheckPopulation: finite points and weights, none negative, a positive
// total), for each scale the criterion uses; empty when they can.
std::string WeightsProblem(const CurvePlan& plan, Direction direction) {
  const CurveDirection scales = CurveDirectionOf(direction);
  std::string problem;
  if (UsesOldScale(scales))
    problem = CheckPopulation(plan.oldUsed, "old-scale ability distribution");
  if (problem.empty() && UsesNewScale(scales)) {
    problem = CheckPopulation(plan.newUsed, "new-scale ability distribution");
  }
  return problem;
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

// Fills the points the fit used, as the result reports them: only the scales its direction uses.
void ReportPoints(const CurvePlan& plan, Direction direction, MethodResult& result) {
  result.points = plan.source;
  const bool usesOld = UsesOldScale(CurveDirectionOf(direction));
  const bool usesNew = UsesNewScale(CurveDirectionOf(direction));
  if (usesOld) result.oldScale = plan.oldUsed;
  if (usesNew) result.newScale = plan.newUsed;
  result.nPoints = CountOf(usesOld ? result.oldScale.points : result.newScale.points);
}

}  // namespace

CurvePlan PlanFor(const LinkInput& input, const Settings& settings, Method method) {
  const std::string shape = SectionShapeProblem(input);
  if (!shape.empty()) return Failed(shape);
  CurvePlan plan;
  if (method == Method::haebara) {
    plan = HaebaraPlan(input, settings);
  } else if (settings.stockingDirection == Direction::oldScale) {
    plan = OldScaleStockingPlan(input, settings);
  } else {
    plan = BothScalesStockingPlan(input, settings);
  }
  if (plan.status != MethodStatus::ran) return plan;
  const std::string weights = WeightsProblem(plan, DirectionOf(settings, method));
  return weights.empty() ? plan : Failed(weights);
}

CurvePlan PrepareCurveFit(const LinkInput& input, const Settings& settings, Method method,
                          double startSlope, double startIntercept, MethodResult& result) {
  result.method = method;
  result.direction = DirectionOf(settings, method);
  result.startSlope = startSlope;
  result.startIntercept = startIntercept;
  if (method != Method::haebara && method != Method::stockingLord) {
    result.status = MethodStatus::failed;
    result.reason = "not a characteristic-curve method";
    return Failed(result.reason);
  }
  CurvePlan plan = PlanFor(input, settings, method);
  if (plan.status != MethodStatus::ran) {
    result.status = plan.status;
    result.reason = plan.reason;
    return plan;
  }
  ReportPoints(plan, result.direction, result);
  result.pointsNote = plan.note;
  return plan;
}

Direction DirectionOf(const Settings& settings, Method method) {
  return method == Method::haebara ? settings.haebaraDirection : settings.stockingDirection;
}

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

PointSet DefaultQuadrature(std::int32_t n) {
  if (n < 1) return {};
  std::vector<double> points, weights;
  double total = 0.0;
  for (std::int32_t k = 0; k < n; ++k) {
    const double point =
        n == 1 ? 0.0 : kQuadratureLow + (kQuadratureHigh - kQuadratureLow) * k / (n - 1);
    // The normal density up to its constant, which the normalisation cancels.
    const double density = std::exp(-0.5 * point * point);
    points.push_back(point);
    weights.push_back(density);
    total += density;
  }
  for (double& weight : weights) weight /= total;
  return {std::move(points), std::move(weights)};
}

OneBasedArray ViewOf(const std::vector<double>& values) {
  return OneBasedArray{values.empty() ? nullptr : values.data()};
}

std::int32_t CountOf(const std::vector<double>& values) {
  return static_cast<std::int32_t>(values.size());
}

}  // namespace qz
