// The result model of an equating run: the score conversion from the new form to the old, one row
// per new-form summed score, the two forms' score distributions in the synthetic
// population and, when asked, the jackknife standard errors of the equivalents. Plain structs
// that the writers read; nothing here computes or prints.
//
// Index base: zero-based; row x and element x of a distribution stand for the score x.
// Module state: none.
#ifndef QZ_LINK_EQUATINGMODEL_H
#define QZ_LINK_EQUATINGMODEL_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/LinkModel.h"
#include "link/equating/TrueScoreEquating.h"

namespace qz {

// What an equating run computes, and how.
struct EquatingSettings {
  bool trueScore = true;         // true-score equating
  bool observedScore = true;     // observed-score equating
  double syntheticWeight = 0.5;  // W: the new group's share of the synthetic population
};

// One new-form summed score and its old-form equivalents. The true-score fields are set when
// EquatingSettings::trueScore, the observed-score fields when EquatingSettings::observedScore.
struct EquatingRow {
  std::int32_t score = 0;
  TrueScoreRule rule = TrueScoreRule::root;
  std::optional<double> theta;        // old scale; rule root only
  double trueScore = 0.0;             // true-score equivalent
  std::int32_t trueScoreRounded = 0;  // nearest integer (halves up), within 0..old top score
  double observedScore = 0.0;         // observed-score equivalent
  std::int32_t observedScoreRounded = 0;
};

// Where one group of the synthetic population came from.
struct EquatingGroup {
  PointSource source = PointSource::none;  // given (the input's section) or quadrature
  std::int32_t nPoints = 0;
};

// The delete-one-common-item jackknife standard errors of the equivalents (EquatingJackknife.h).
struct EquatingStandardErrors {
  bool computed = false;
  std::string reason;                 // why not computed
  std::int32_t used = 0;              // replicates that entered the standard errors
  std::int32_t failed = 0;            // replicates whose fit failed or whose equating failed
  std::vector<double> trueScore;      // SE of each true-score equivalent (true-score runs)
  std::vector<double> observedScore;  // SE of each observed-score equivalent (observed runs)
};

struct EquatingResult {
  std::string inputName;    // the new form's input, as the user gave it
  std::string oldFormName;  // the old form's file, as the user gave it
  EquatingSettings settings;
  double D = 1.7;  // scaling constant of the link's curves
  // The link the coefficients came from, so that a run can be repeated from its output: its
  // settings, and the points its method was fitted on (none for a moment method).
  Settings link;
  PointSource linkPoints = PointSource::none;
  std::int32_t linkPointCount = 0;
  Method method = Method::stockingLord;  // whose coefficients carried the new form
  double slope = 0.0;
  double intercept = 0.0;
  std::int32_t nNew = 0;   // items on the new form
  std::int32_t nOld = 0;   // items on the old form
  EquatingGroup newGroup;  // observed-score equating only
  EquatingGroup oldGroup;
  // Scores 0 .. the new form's top score, sum over its items of k - 1 (MaximumScore, ItemCurves.h;
  // nNew for a form of dichotomous items); the old form's distribution likewise to its top score.
  std::vector<EquatingRow> rows;        // scores 0..top of the new form
  std::vector<double> newDistribution;  // synthetic population, new form's scores (observed only)
  std::vector<double> oldDistribution;  // synthetic population, old form's scores (observed only)
  std::vector<InputProblem> warnings;   // the input's, then link items whose parameters differ
  std::optional<EquatingStandardErrors> standardErrors;  // --jackknife only

  // The standard errors when the jackknife gave them; null otherwise.
  const EquatingStandardErrors* computedErrors() const {
    return standardErrors && standardErrors->computed ? &*standardErrors : nullptr;
  }
};

}  // namespace qz

#endif  // QZ_LINK_EQUATINGMODEL_H
