/*
 * Equates the forms again with each replicate's own slope and intercept, then turns the spread of
 * the results into one standard error per score. Equivalents are gathered by score rather than by
 * replicate, because each score needs its own series. An early return leaves computed false and
 * sets a reason, so callers test that flag before reading the vectors.
 */
#include "link/equating/EquatingJackknife.h"

#include <cstddef>

#include "link/models/ItemCurves.h"

namespace qz {
namespace {

// values[x][i]: the equivalent of score x in replicate i.
using ReplicateValues = std::vector<std::vector<double>>;

std::vector<double> StandardErrors(const ReplicateValues& values) {
  std::vector<double> errors;
  for (const std::vector<double>& score : values) {
    double mean = 0.0;
    errors.push_back(JackknifeStandardError(score, mean));
  }
  return errors;
}

}  // namespace

EquatingStandardErrors EquatingJackknife(const EquatingForms& forms,
                                         const JackknifeResult& jackknife, Method method,
                                         const EquatingSettings& settings) {
  EquatingStandardErrors errors;
  if (!jackknife.available) {
    errors.reason = jackknife.reason;
    return errors;
  }
  const std::size_t scores = static_cast<std::size_t>(MaximumScore(forms.newItems)) + 1;
  ReplicateValues trueScores(scores);
  ReplicateValues observedScores(scores);
  for (const JackknifeReplicate& replicate : jackknife.replicates) {
    const ReplicateFit& fit = replicate.of(method);
    // A method that was not run counts as neither used nor failed.
    if (fit.status == MethodStatus::notRun) continue;
    const EquatingOutcome outcome =
        fit.status == MethodStatus::ran
            ? EquateForms(forms, method, fit.slope, fit.intercept, settings)
            : EquatingOutcome{};
    if (!outcome.ok) {
      errors.failed++;
      continue;
    }
    errors.used++;
    // Rows are read by score, so a successful outcome must hold one for each score up to the top.
    for (std::size_t x = 0; x < scores; x++) {
      trueScores[x].push_back(outcome.result.rows[x].trueScore);
      observedScores[x].push_back(outcome.result.rows[x].observedScore);
    }
  }
  if (errors.used < kMinimumEquatingReplicates) {
    errors.reason = "only " + std::to_string(errors.used) +
                    " replicates could be equated; the standard errors need at least " +
                    std::to_string(kMinimumEquatingReplicates);
    return errors;
  }
  errors.computed = true;
  // Both tables were filled whatever the settings; the one not asked for is dropped and its error
  // vector stays empty.
  if (settings.trueScore) errors.trueScore = StandardErrors(trueScores);
  if (settings.observedScore) errors.observedScore = StandardErrors(observedScores);
  return errors;
}

}  // namespace qz
