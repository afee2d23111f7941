// The words the writers, the options and the R binding use for the result model's enumerations,
// in one place so that the text, JSON, CSV and HTML outputs, the command line and R agree; and
// their readers, which take a word back to its value without regard to case.
//
// Module state: none.
#ifndef QZ_LINK_NAMES_H
#define QZ_LINK_NAMES_H

#include <string>

#include "link/LinkModel.h"
#include "link/equating/TrueScoreEquating.h"

namespace qz {

// Key of a method in JSON and CSV: "stocking_lord", "haebara", "mean_mean", "mean_sigma".
const char* MethodKey(Method method);
// Name of a method for a person: "Stocking-Lord", "Haebara", "Mean/Mean", "Mean/Sigma".
const char* MethodTitle(Method method);
// "sl", "hb", "mm", "ms": the codes of --transform, --drift and --method ("SL", ... in R).
const char* MethodCode(Method method);
// "ran", "not_run", "failed".
const char* StatusWord(MethodStatus status);
// "ran", "not run", "failed": a method's status for a person.
const char* StatusTitle(MethodStatus status);
// "none", "given", "sampled", "binned", "quadrature".
const char* PointSourceWord(PointSource source);
// "old", "new", "symmetric": the words of --direction and --sl-direction.
const char* DirectionWord(Direction direction);
// "3PL", "2PL", "1PL", "GRM", "GPCM", "PCM": the words of an item table's model column.
const char* ModelWord(ItemModel model);
// The model a word names, compared without regard to case ("grm", "Gpcm"); false for no model.
bool ModelOfWord(const std::string& word, ItemModel& model);
// "table", "mirt", "bilog", "parscale", "flexmirt", "irtpro", "icl": the words of --new-format.
const char* FormFormatWord(FormFormat format);
// The file a format is, for a person: "item table", "mirt CSV", "BILOG-MG .PAR", ...
const char* FormFormatTitle(FormFormat format);
// "n" or "n-1": the words of --sd.
const char* DivisorWord(bool sdNm1);
// "as-given" or "per-scale": the words of --weights.
const char* WeightingWord(bool perScaleWeights);
// "linear" (chance-level linear rule), "curve" (inverse of the test characteristic curve),
// "perfect" (the top score): the rule of a true-score equivalent.
const char* TrueScoreRuleWord(TrueScoreRule rule);
// "true-score" or (observedScore) "observed-score": an equating method.
const char* EquatingWord(bool observedScore);
// "input" (the input's ability section) or "quadrature": where an equating group's points came
// from.
const char* GroupSourceWord(PointSource source);

// The labels that more than one writer shows a person: column heads and section titles.
enum class Label {
  method,               // "Method"
  slopeSe,              // "SE(A)"
  interceptSe,          // "SE(B)"
  item,                 // "Item"
  aOld,                 // "a old"
  aCarried,             // "a new*": the new form's a carried to the old scale
  bOld,                 // "b old"
  bCarried,             // "b new*"
  bDifference,          // "d"
  bZ,                   // "z(d)"
  aZ,                   // "z(log a)"
  rmsd,                 // "RMSD"
  score,                // "Score"
  theta,                // "Theta"
  trueScore,            // "True score"
  standardError,        // "SE"
  rounded,              // "Rounded"
  rule,                 // "Rule"
  jackknife,            // "Jackknife"
  noStandardErrors,     // "no standard errors"
  relinked,             // "Re-linked without the flagged items"
  finalScreen,          // "Final screen"
  multiStart,           // "Multi-start check"
  notChecked,           // "not checked"
  syntheticPopulation,  // "Synthetic population"
};
// The words of a label, as in the list above.
const char* LabelText(Label label);

// The keys that the JSON and CSV writers both use: member names of the JSON document and column
// names of the CSV tables.
enum class Key {
  method,                // "method"
  status,                // "status"
  reason,                // "reason"
  slope,                 // "slope"
  intercept,             // "intercept"
  points,                // "points"
  pointCount,            // "point_count"
  direction,             // "direction"
  criterion,             // "criterion"
  iterations,            // "iterations"
  item,                  // "item"
  index,                 // "index"
  aOld,                  // "a_old"
  aCarried,              // "a_new_carried"
  bOld,                  // "b_old"
  bCarried,              // "b_new_carried"
  bDifference,           // "d"
  bZ,                    // "z_d"
  logARatio,             // "log_a_ratio"
  aZ,                    // "z_log_a_ratio"
  rmsd,                  // "rmsd"
  commonItems,           // "common_items"
  score,                 // "score"
  rule,                  // "rule"
  theta,                 // "theta"
  trueScore,             // "true_score"
  trueScoreSe,           // "true_score_se"
  trueScoreRounded,      // "true_score_rounded"
  observedScore,         // "observed_score"
  observedScoreSe,       // "observed_score_se"
  observedScoreRounded,  // "observed_score_rounded"
};
// The word of a key, as in the list above.
const char* KeyWord(Key key);

// The value a word names, compared without regard to case; false, with `value` untouched, when
// the word names none.
bool MethodOfCode(const std::string& code, Method& value);
bool DirectionOfWord(const std::string& word, Direction& value);
bool FormFormatOfWord(const std::string& word, FormFormat& value);

// The methods in slot order, for loops over a result.
constexpr Method kMethods[kMethodCount] = {Method::stockingLord, Method::haebara, Method::meanMean,
                                           Method::meanSigma};

// Every format of a form's file, for the options' words and the readers' dispatch.
constexpr FormFormat kFormFormats[] = {
    FormFormat::table,    FormFormat::mirt,   FormFormat::bilog, FormFormat::parscale,
    FormFormat::flexmirt, FormFormat::irtpro, FormFormat::icl};

// True for Stocking-Lord and Haebara, whose results carry points, criterion and iterations.
bool IsCurveMethod(Method method);

}  // namespace qz

#endif  // QZ_LINK_NAMES_H
