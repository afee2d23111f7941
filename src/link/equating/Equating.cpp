/*
 * Turns each summed score of a new form into an equivalent score on an old form. EquateForms
 * checks its inputs first, then moves the new items to the old scale with the slope and intercept,
 * and hands these same moved items to true-score equating, observed-score equating or both. Each
 * conversion fills its own columns of one shared table, whose row index is the new-form score.
 * FormsOfInput prepares the forms and the two ability groups from a linking input. Problems come
 * back as text in the outcome, with ok left false.
 */
#include "link/equating/Equating.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "link/equating/EquatingChecks.h"
#include "link/equating/ObservedScoreEquating.h"
#include "link/equating/TrueScoreEquating.h"
#include "link/fit/Link.h"
#include "link/models/ItemCurves.h"
#include "link/models/Transform.h"

namespace qz {
namespace {

// The first check's error, or empty.
std::string FirstError(const EquatingForms& forms, double slope, double intercept,
                       const EquatingSettings& settings) {
  // Each check runs only while error is empty, so the caller sees the first problem in this order:
  // coefficients, new form, old form, weight, groups.
  std::string error = CheckCoefficients(slope, intercept);
  if (error.empty()) error = CheckEquatingItems(forms.newItems, "new form");
  if (error.empty()) error = CheckEquatingItems(forms.oldItems, "old form");
  // The weight and the groups matter to observed-score equating alone, so a run with only true
  // scores is not refused because of them.
  if (!settings.observedScore) return error;
  if (error.empty()) error = CheckSyntheticWeight(settings.syntheticWeight);
  // A group is checked only if it has a share in the synthetic population: weight 1 skips the old
  // group, weight 0 skips the new one, and 0.5 checks both.
  if (error.empty() && settings.syntheticWeight > 0.0) {
    error = CheckPopulation(forms.newGroup, "new group");
  }
  if (error.empty() && settings.syntheticWeight < 1.0) {
    error = CheckPopulation(forms.oldGroup, "old group");
  }
  return error;
}

// Rows are matched by index, so the conversion must hold a row for every score in rows. nOld is
// the old form's top score, the upper limit for rounding.
void FillTrueScores(const TrueScoreConversion& conversion, std::int32_t nOld,
                    std::vector<EquatingRow>& rows) {
  for (std::size_t x = 0; x < rows.size(); x++) {
    const TrueScoreRow& row = conversion.rows[x];
    rows[x].rule = row.rule;
    rows[x].theta = row.theta;
    rows[x].trueScore = row.equivalent;
    rows[x].trueScoreRounded = RoundedScore(row.equivalent, nOld);
  }
}

void FillObservedScores(const ObservedScoreConversion& conversion, std::int32_t nOld,
                        std::vector<EquatingRow>& rows) {
  for (std::size_t x = 0; x < rows.size(); x++) {
    rows[x].observedScore = conversion.equivalents[x];
    rows[x].observedScoreRounded = RoundedScore(conversion.equivalents[x], nOld);
  }
}

}  // namespace

// Picks the ability points that stand for one group and records in source where they came from and
// how many there are, so the result can report it.
PointSet GroupPoints(const AbilitySection& section, const PointSet& fallback,
                     EquatingGroup& source) {
  if (!section.present) {
    source.source = PointSource::quadrature;
    source.nPoints = static_cast<std::int32_t>(fallback.points.size());
    return fallback;
  }
  PointSet points;
  points.points = section.points;
  points.weights = section.weights;
  if (!section.weighted()) {
    // Equal weights that sum to 1: four points get 0.25 each.
    const double share = 1.0 / static_cast<double>(section.points.size());
    points.weights = std::vector<double>(section.points.size(), share);
  }
  source.source = PointSource::given;
  source.nPoints = static_cast<std::int32_t>(points.points.size());
  return points;
}

EquatingForms FormsOfInput(const LinkInput& input, const LinkResult& link,
                           const std::vector<Item>& oldItems, const std::string& oldFormName) {
  // One quadrature, with the link's own number of points, serves as the fallback for both groups.
  const PointSet quadrature = DefaultQuadrature(link.settings.quadraturePoints);
  EquatingForms forms;
  forms.inputName = input.newFormName.empty() ? input.inputName : input.newFormName;
  forms.oldFormName = oldFormName;
  forms.newItems = input.newItems.Items();
  forms.oldItems = oldItems;
  forms.linkItems = input.linkItems.Items();
  forms.D = link.settings.D;
  forms.newGroup = GroupPoints(input.newThetas, quadrature, forms.newGroupSource);
  forms.oldGroup = GroupPoints(input.oldThetas, quadrature, forms.oldGroupSource);
  return forms;
}

// Adding 0.5 and taking the floor sends 12.5 to 13. The clamp comes before the cast and holds the
// ends: with nOld = 40, 40.6 gives 41 and then 40, while -0.7 gives -1 and then 0.
std::int32_t RoundedScore(double equivalent, std::int32_t nOld) {
  const double nearest = std::floor(equivalent + 0.5);
  return static_cast<std::int32_t>(std::clamp(nearest, 0.0, static_cast<double>(nOld)));
}

EquatingOutcome EquateForms(const EquatingForms& forms, Method method, double slope,
                            double intercept, const EquatingSettings& settings) {
  EquatingOutcome outcome;
  outcome.error = FirstError(forms, slope, intercept, settings);
  if (outcome.error.empty()) {
    // The link items are compared with the old form only after the basic checks have passed.
    const LinkItemCheck link = CheckLinkItems(forms.linkItems, forms.oldItems);
    outcome.error = link.error;
    for (const std::string& warning : link.warnings) {
      // Warnings are stored before the error is tested, so a run that stops on a link item error
      // still carries them.
      outcome.result.warnings.push_back({InputProblem::Severity::warning, 0, warning});
    }
  }
  if (!outcome.error.empty()) return outcome;

  EquatingResult& result = outcome.result;
  result.inputName = forms.inputName;
  result.oldFormName = forms.oldFormName;
  result.settings = settings;
  result.D = forms.D;
  result.method = method;
  result.slope = slope;
  result.intercept = intercept;
  result.nNew = static_cast<std::int32_t>(forms.newItems.size());
  result.nOld = static_cast<std::int32_t>(forms.oldItems.size());
  // This is a score, whereas result.nOld above counts items. The rounding below must be limited by
  // oldTop.
  const std::int32_t oldTop = MaximumScore(forms.oldItems);
  // One more row than the top score, because a score of 0 has a row too: a top score of 40 gives
  // 41 rows.
  result.rows.resize(static_cast<std::size_t>(MaximumScore(forms.newItems)) + 1);
  for (std::size_t x = 0; x < result.rows.size(); x++) {
    result.rows[x].score = static_cast<std::int32_t>(x);
  }
  // From here on the new form's items are on the old scale, as both conversions compare them
  // directly with oldItems.
  const std::vector<Item> carried = TransformItems(forms.newItems, slope, intercept).Items();

  if (settings.trueScore) {
    const TrueScoreConversion conversion = TrueScoreEquate(carried, forms.oldItems, forms.D);
    // The result is already partly filled at this point; ok is still false, which tells the caller
    // not to use it.
    if (!conversion.found) {
      outcome.error = "no ability within +-" + std::to_string(static_cast<long>(kThetaLimit)) +
                      " gives the new form the true score " +
                      std::to_string(conversion.failedScore) + ": an item's curve is too flat";
      return outcome;
    }
    FillTrueScores(conversion, oldTop, result.rows);
  }
  if (settings.observedScore) {
    // The groups come in on their own scales, so the coefficients are passed along with the weight
    // to bring them together.
    const PointSet population = SyntheticPopulation(forms.newGroup, forms.oldGroup, slope,
                                                    intercept, settings.syntheticWeight);
    const ObservedScoreConversion conversion =
        ObservedScoreEquate(carried, forms.oldItems, population, forms.D);
    FillObservedScores(conversion, oldTop, result.rows);
    result.newDistribution = conversion.newDistribution;
    result.oldDistribution = conversion.oldDistribution;
    // The group sources are copied only here, since true-score equating uses no ability groups.
    result.newGroup = forms.newGroupSource;
    result.oldGroup = forms.oldGroupSource;
  }
  // Set last, so that every early return above leaves ok false.
  outcome.ok = true;
  return outcome;
}

}  // namespace qz
