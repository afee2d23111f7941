/*
 * Turns an equating result into one ordered JSON document: settings and coefficients first, then
 * the conversion rows, the distributions, the jackknife summary and the warnings. Small helpers
 * each build one nested value, and the entry function places them in the document in output order.
 * Members that depend on a method or on standard errors are added only when those are there, so a
 * reader must test for a member before using it.
 */
#include "qzlink/EquatingJsonWriter.h"

#include <cstddef>
#include <nlohmann/json.hpp>

#include "link/Names.h"
#include "qzlink/JsonNumbers.h"
#include "qzlink/Version.h"

namespace qz {
namespace {

// Members keep the order they are written in.
using json = nlohmann::ordered_json;

// Spaces per level of the document's indentation.
constexpr int kJsonIndent = 2;

// The library reads a braced list of pairs that each start with a string as an object, not as an
// array of arrays.
json GroupJson(const EquatingGroup& group, double weight) {
  return {{"source", GroupSourceWord(group.source)}, {"points", group.nPoints}, {"weight", weight}};
}

json RowJson(const EquatingResult& result, std::size_t x) {
  const EquatingSettings& settings = result.settings;
  const EquatingRow& row = result.rows[x];
  // Null leaves the "_se" members out of the row; the document's "jackknife" object is where a
  // reader learns why.
  const EquatingStandardErrors* errors = result.computedErrors();
  json object = {{"score", row.score}};
  if (settings.trueScore) {
    object["rule"] = TrueScoreRuleWord(row.rule);
    // Both branches are wrapped in json because the conditional operator needs one common type for
    // a number and null.
    object["theta"] = row.theta ? json(*row.theta) : json(nullptr);
    object["true_score"] = row.trueScore;
    if (errors != nullptr) object["true_score_se"] = errors->trueScore[x];
    object["true_score_rounded"] = row.trueScoreRounded;
  }
  if (settings.observedScore) {
    object["observed_score"] = row.observedScore;
    if (errors != nullptr) object["observed_score_se"] = errors->observedScore[x];
    object["observed_score_rounded"] = row.observedScoreRounded;
  }
  return object;
}

json JackknifeJson(const EquatingStandardErrors& errors) {
  json object = {{"computed", errors.computed}, {"used", errors.used}, {"failed", errors.failed}};
  // The reason is written only when no standard errors were computed; with them, the used and
  // failed counts say enough.
  if (!errors.computed) object["reason"] = errors.reason;
  return object;
}

json MethodsJson(const EquatingSettings& settings) {
  json methods = json::array();
  if (settings.trueScore) methods.push_back("true-score");
  if (settings.observedScore) methods.push_back("observed-score");
  return methods;
}

}  // namespace

std::string EquatingJson(const EquatingResult& result) {
  const EquatingSettings& settings = result.settings;
  json document = {
      {"input", result.inputName},
      {"old_form", result.oldFormName},
      {"version", kQzlinkVersion},
      {"equating", MethodsJson(settings)},
      {"method", MethodKey(result.method)},
      {"method_title", MethodTitle(result.method)},
      {"slope", result.slope},
      {"intercept", result.intercept},
      {"D", result.D},
      {"new_items", result.nNew},
      {"old_items", result.nOld},
  };
  if (settings.observedScore) {
    document["synthetic_weight"] = settings.syntheticWeight;
    document["population"] = {
        {"new_group", GroupJson(result.newGroup, settings.syntheticWeight)},
        {"old_group", GroupJson(result.oldGroup, 1.0 - settings.syntheticWeight)}};
  }
  json rows = json::array();
  // Rows are added by index because the standard errors lie in separate vectors that run parallel
  // to the rows.
  for (std::size_t x = 0; x < result.rows.size(); x++) rows.push_back(RowJson(result, x));
  document["conversion"] = rows;
  if (settings.observedScore) {
    document["distributions"] = {{"new_form", result.newDistribution},
                                 {"old_form", result.oldDistribution}};
  }
  // Tests only that the jackknife was asked for, so a jackknife without results still appears,
  // with its reason.
  if (result.standardErrors) document["jackknife"] = JackknifeJson(*result.standardErrors);
  document["warnings"] = WarningsJson(result.warnings);
  // Invalid UTF-8 in a name (the files are bytes) is replaced rather than thrown on.
  return document.dump(kJsonIndent, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace qz
