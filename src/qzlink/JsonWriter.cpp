// The JSON writer, for machines: one document of a link with its diagnostics, or of an equating
// run. Numbers are written with the shortest text that reads back to the same double; a number
// that is not finite is written as null with a note naming it.
#include <cmath>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "link/Names.h"
#include "link/input/FormFile.h"
#include "qzlink/JsonNumbers.h"
#include "qzlink/Version.h"
#include "qzlink/Writers.h"

namespace qz {
namespace {

// Keys in the order written: input and settings first, as a person reads the document.
using json = nlohmann::ordered_json;

// A fit's slope and intercept, or null for both when it did not run or failed: no reader of the
// file may take a number that no fit produced for a result.
void PutCoefficients(json& object, const std::string& path, bool ran, double slope,
                     double intercept, NumberWriter& numbers) {
  // The keys are written as null rather than left out, so an entry has the same members whether
  // its fit ran or not. No note is added here: a null slope with a note means the fit gave a
  // number that is not finite, and one without a note means there is no fit to report.
  if (!ran) {
    object[KeyWord(Key::slope)] = nullptr;
    object[KeyWord(Key::intercept)] = nullptr;
    return;
  }
  numbers.Put(object, path, KeyWord(Key::slope), slope);
  numbers.Put(object, path, KeyWord(Key::intercept), intercept);
}

// Spaces per level of the document's indentation.
constexpr int kJsonIndent = 2;

// The document, indented, ending with a line feed. Invalid UTF-8 in a name (the files are bytes)
// is replaced rather than thrown on.
std::string Dump(const json& document) {
  return document.dump(kJsonIndent, ' ', false, json::error_handler_t::replace) + "\n";
}

// ---- diagnostics

json JackknifeJson(const JackknifeResult& jackknife, NumberWriter& numbers) {
  // The library turns a braced list into an object when each element is a pair that starts with a
  // string, so the double braces are needed even for one member.
  json object = {{"available", jackknife.available}};
  // An unavailable jackknife ends here with its reason; "methods" and "replicates" are then absent
  // rather than empty.
  if (!jackknife.available) {
    object[KeyWord(Key::reason)] = jackknife.reason;
    return object;
  }
  json estimates = json::object();
  // Every method gets an entry here, computed or not, while the replicates below leave out methods
  // that did not run.
  for (Method method : kMethods) {
    const JackknifeEstimate& estimate = jackknife.of(method);
    const std::string path = std::string("diagnostics.jackknife.methods.") + MethodKey(method);
    // The counts are written in both cases, so a reader can see how many replicates failed even
    // when no standard error came out.
    json entry = {
        {"computed", estimate.computed}, {"used", estimate.used}, {"failed", estimate.failed}};
    if (estimate.computed) {
      numbers.Put(entry, path, "slope_se", estimate.slopeSe);
      numbers.Put(entry, path, "intercept_se", estimate.interceptSe);
      numbers.Put(entry, path, "slope_mean", estimate.slopeMean);
      numbers.Put(entry, path, "intercept_mean", estimate.interceptMean);
    } else {
      entry[KeyWord(Key::reason)] = estimate.reason;
    }
    estimates[MethodKey(method)] = entry;
  }
  json replicates = json::array();
  for (const JackknifeReplicate& replicate : jackknife.replicates) {
    // The bracketed number is the replicate's leftOut value, not its place in the array, so a note
    // about replicates[7] belongs to the entry whose "left_out" is 7.
    const std::string path =
        "diagnostics.jackknife.replicates[" + std::to_string(replicate.leftOut) + "]";
    json fits = json::object();
    for (Method method : kMethods) {
      const ReplicateFit& fit = replicate.of(method);
      // A method missing from "fits" was not run in this replicate. A failed one stays, with its
      // status, a reason and null coefficients.
      if (fit.status == MethodStatus::notRun) continue;
      json entry = {{KeyWord(Key::status), StatusWord(fit.status)}};
      if (fit.status == MethodStatus::failed) entry[KeyWord(Key::reason)] = fit.reason;
      PutCoefficients(entry, path + "." + MethodKey(method), fit.status == MethodStatus::ran,
                      fit.slope, fit.intercept, numbers);
      fits[MethodKey(method)] = entry;
    }
    replicates.push_back({{"left_out", replicate.leftOut},
                          {KeyWord(Key::item), replicate.itemName},
                          {"fits", fits}});
  }
  object["methods"] = estimates;
  object["replicates"] = replicates;
  return object;
}

// Lists one round's items in the order given. `path` is where the caller will put the list, and
// each item adds its position, so a note on the third item of the first round begins with
// diagnostics.drift.rounds[0].items[2]. The path must be kept in step with the place where
// DriftJson stores the list.
json DriftItemsJson(const std::vector<ItemDrift>& items, const std::string& path,
                    NumberWriter& numbers) {
  json list = json::array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemDrift& item = items[i];
    const std::string at = path + "[" + std::to_string(i) + "]";
    json entry = {{KeyWord(Key::item), item.name},
                  {KeyWord(Key::index), item.index},
                  {"model", ModelWord(item.model)},
                  {"categories", item.categories}};
    numbers.Put(entry, at, KeyWord(Key::aOld), item.old.a);
    numbers.Put(entry, at, KeyWord(Key::aCarried), item.carried.a);
    // the mean b-type values: a dichotomous item's b
    numbers.Put(entry, at, KeyWord(Key::bOld), item.oldMeanB);
    numbers.Put(entry, at, KeyWord(Key::bCarried), item.carriedMeanB);
    numbers.Put(entry, at, KeyWord(Key::bDifference), item.bDifference);
    numbers.Put(entry, at, KeyWord(Key::bZ), item.bZ);
    numbers.Put(entry, at, KeyWord(Key::logARatio), item.logARatio);
    numbers.Put(entry, at, KeyWord(Key::aZ), item.aZ);
    numbers.Put(entry, at, KeyWord(Key::rmsd), item.rmsd);
    entry["flagged"] = item.flagged();
    // The three tests are reported one by one next to the overall "flagged", so a reader can tell
    // which of them marked the item.
    entry["flags"] = {
        {"b", item.flaggedB}, {"a", item.flaggedA}, {KeyWord(Key::rmsd), item.flaggedRmsd}};
    list.push_back(entry);
  }
  return list;
}

// Reports the drift check round by round. Each round holds a complete link result, but only the
// method chosen in the drift options is written from it.
json DriftJson(const DriftResult& drift, NumberWriter& numbers) {
  json object = {{KeyWord(Key::method), MethodKey(drift.options.method)},
                 {"ran", drift.ran},
                 {"drop_flagged", drift.options.dropFlagged}};
  numbers.Put(object, "diagnostics.drift", "z_limit", drift.options.zLimit);
  numbers.Put(object, "diagnostics.drift", "rmsd_limit", drift.options.rmsdLimit);
  // The reason depends on its text and not on `ran`, so it can accompany either value of "ran".
  if (!drift.reason.empty()) object[KeyWord(Key::reason)] = drift.reason;
  const Method m = drift.options.method;
  json rounds = json::array();
  for (std::size_t r = 0; r < drift.rounds.size(); ++r) {
    const DriftRound& round = drift.rounds[r];
    const std::string path = "diagnostics.drift.rounds[" + std::to_string(r) + "]";
    json entry = {{KeyWord(Key::commonItems), round.link.nCommon},
                  {KeyWord(Key::status), StatusWord(round.link.of(m).status)}};
    const MethodResult& method = round.link.of(m);
    // A round whose fit did not run or failed still gets its entry, with null coefficients, and
    // its items are listed all the same.
    PutCoefficients(entry, path, method.status == MethodStatus::ran, method.slope, method.intercept,
                    numbers);
    entry["items"] = DriftItemsJson(round.items, path + ".items", numbers);
    rounds.push_back(entry);
  }
  json dropped = json::array();
  for (std::int32_t index : drift.dropped) {
    // Dropped items are stored as positions in the first round's list, so names must be looked up
    // there and not in a later round. With first-round items A, B, C, a dropped index of 2 gives
    // "C". Each index must be non-negative and within that list, and there must be at least one
    // round whenever something was dropped; with nothing dropped, front() is not called.
    dropped.push_back(drift.rounds.front().items[static_cast<std::size_t>(index)].name);
  }
  object["rounds"] = rounds;
  object["dropped"] = dropped;
  return object;
}

// Writes one fit from one starting point, shared by the classic refit and the list of fits. The
// start values are written whatever the status, so a failed fit can still be traced to where it
// began, while slope, intercept and criterion are null unless it ran.
json StartFitJson(const StartFit& fit, const std::string& at, NumberWriter& numbers) {
  json one = {{KeyWord(Key::status), StatusWord(fit.status)}};
  if (fit.status == MethodStatus::failed) one[KeyWord(Key::reason)] = fit.reason;
  numbers.Put(one, at, "start_slope", fit.start.slope);
  numbers.Put(one, at, "start_intercept", fit.start.intercept);
  const bool ran = fit.status == MethodStatus::ran;
  PutCoefficients(one, at, ran, fit.slope, fit.intercept, numbers);
  if (ran) {
    numbers.Put(one, at, KeyWord(Key::criterion), fit.criterion);
  } else {
    one[KeyWord(Key::criterion)] = nullptr;
  }
  return one;
}

// Every method in the result gets an entry; one that was not checked has only "checked": false, so
// no reader can take missing comparisons for agreement.
json StartsJson(const MultiStartResult& starts, NumberWriter& numbers) {
  json methods = json::object();
  for (const MethodStarts& method : starts.methods) {
    const std::string path = std::string("diagnostics.starts.") + MethodKey(method.method);
    json entry = {{"checked", method.checked}};
    if (method.checked) {
      entry["all_agree"] = method.allAgree;
      entry["failed"] = method.failedStarts;
      numbers.Put(entry, path, "classic_criterion", method.classicCriterion);
      numbers.Put(entry, path, "lowest_criterion", method.lowestCriterion);
      entry["classic_refit"] = StartFitJson(method.classicRefit, path + ".classic_refit", numbers);
      json fits = json::array();
      for (std::size_t k = 0; k < method.fits.size(); ++k) {
        const StartFit& fit = method.fits[k];
        json one = StartFitJson(fit, path + ".fits[" + std::to_string(k) + "]", numbers);
        // These two members are added here and not in StartFitJson, because the classic refit uses
        // that function too and is written without them.
        one["same_solution"] = fit.sameSolution;
        one["lower_criterion"] = fit.lowerCriterion;
        fits.push_back(one);
      }
      entry["fits"] = fits;
      // The key is present only when the method warns, so its presence alone is the signal.
      if (method.warns()) entry["warning"] = StartsWarning(method);
    }
    methods[MethodKey(method.method)] = entry;
  }
  return {{"count", starts.starts}, {"methods", methods}};
}

// {"jackknife": ..., "drift": ..., "starts": ...} (keys in that order), each present when that
// diagnostic ran; numbers that are not finite are noted in `numbers`.
json DiagnosticsJson(const DiagnosticsResult& diagnostics, NumberWriter& numbers) {
  json object = json::object();
  if (diagnostics.jackknife) object["jackknife"] = JackknifeJson(*diagnostics.jackknife, numbers);
  if (diagnostics.drift) object["drift"] = DriftJson(*diagnostics.drift, numbers);
  if (diagnostics.starts) object["starts"] = StartsJson(*diagnostics.starts, numbers);
  return object;
}

// ---- link

json SettingsJson(const Settings& settings, NumberWriter& numbers) {
  // Both documents use these settings: LinkJson directly, and LinkSettingsJson for the link behind
  // an equating. A key added here appears in both.
  json object = {{"sd", DivisorWord(settings.sdNm1)},
                 {"haebara_direction", DirectionWord(settings.haebaraDirection)},
                 {"stocking_lord_direction", DirectionWord(settings.stockingDirection)},
                 {"weights", WeightingWord(settings.perScaleWeights)},
                 {"classic_points", settings.classicPoints},
                 {"quadrature_points", settings.quadraturePoints}};
  numbers.Put(object, "settings", "D", settings.D);
  return object;
}

json ModelCountsJson(const std::vector<ModelCount>& models) {
  // Created as an array up front, because a default json value is null and an empty input would
  // then be written as null instead of [].
  json list = json::array();
  for (const ModelCount& model : models) {
    list.push_back({{"model", ModelWord(model.model)},
                    {"categories", model.categories},
                    {"count", model.count}});
  }
  return list;
}

json MomentsJson(const Moments& moments, const std::string& path, NumberWriter& numbers) {
  // The order must match the indexes of Moments::mean and Moments::sd: position 1 is "b", so sd[1]
  // of the new form is noted as moments.new.b.sd.
  static const char* const kParameters[] = {"a", "b", "c"};
  json object = json::object();
  for (int k = 0; k < 3; ++k) {
    json pair = json::object();
    const std::string at = path + "." + kParameters[k];
    numbers.Put(pair, at, "mean", moments.mean[static_cast<std::size_t>(k)]);
    numbers.Put(pair, at, "sd", moments.sd[static_cast<std::size_t>(k)]);
    object[kParameters[k]] = pair;
  }
  return object;
}

// Adds how a curve method was fitted to the object MethodJson has begun. It tests fitReturned and
// not the status: a failed method whose fit did return keeps its criterion, gradient and
// iterations here, though MethodJson has written its slope and intercept as null.
void PutCurveDetails(json& object, const MethodResult& m, const std::string& path,
                     NumberWriter& numbers) {
  object[KeyWord(Key::points)] = PointSourceWord(m.points);
  object[KeyWord(Key::pointCount)] = m.nPoints;
  object[KeyWord(Key::direction)] = DirectionWord(m.direction);
  json gradient = json::object();
  if (m.fitReturned) {
    numbers.Put(object, path, KeyWord(Key::criterion), m.criterion);
    numbers.Put(gradient, path + ".gradient", KeyWord(Key::intercept), m.gradientIntercept);
    numbers.Put(gradient, path + ".gradient", KeyWord(Key::slope), m.gradientSlope);
  } else {  // a fit a fatal numeric report ended has no result to describe
    object[KeyWord(Key::criterion)] = nullptr;
    // The same two keys are kept with null values, so "gradient" is an object in both cases.
    gradient = {{KeyWord(Key::intercept), nullptr}, {KeyWord(Key::slope), nullptr}};
  }
  object["gradient"] = gradient;
  json start = json::object();
  numbers.Put(start, path + ".start", KeyWord(Key::slope), m.startSlope);
  numbers.Put(start, path + ".start", KeyWord(Key::intercept), m.startIntercept);
  object["start"] = start;
  // Both arms are wrapped in json because a number and nullptr have no common type for the
  // conditional operator.
  object[KeyWord(Key::iterations)] = m.fitReturned ? json(m.iterations) : json(nullptr);
}

// A method that did not run gives just its status, reason and null coefficients. Curve details
// follow only for curve methods that ran or failed, since without an attempt there are no points
// or start to describe.
json MethodJson(const MethodResult& m, NumberWriter& numbers) {
  const std::string path = std::string("methods.") + MethodKey(m.method);
  json object = {{KeyWord(Key::status), StatusWord(m.status)}};
  if (m.status != MethodStatus::ran) object[KeyWord(Key::reason)] = m.reason;
  PutCoefficients(object, path, m.status == MethodStatus::ran, m.slope, m.intercept, numbers);
  if (IsCurveMethod(m.method) && m.status != MethodStatus::notRun) {
    PutCurveDetails(object, m, path, numbers);
  }
  return object;
}

// Input, version, settings, common items, moments, every method, the input's warnings, the
// diagnostics when any ran, and the notes.
std::string LinkJson(const LinkResult& result, const DiagnosticsResult& diagnostics,
                     const json& forms) {
  // One writer is passed through every part of the document, so notes from all of them end up in
  // one list. The methods are built first, so their notes come before those of the settings,
  // moments and diagnostics, although "methods" is written after the first two.
  NumberWriter numbers;
  json methods = json::object();
  for (Method method : kMethods) {
    methods[MethodKey(method)] = MethodJson(result.of(method), numbers);
  }
  json document = {
      {"input", result.inputName},
      {"version", kQzlinkVersion},
      {"settings", SettingsJson(result.settings, numbers)},
      {KeyWord(Key::commonItems), result.nCommon},
      {"common_items_by_model", ModelCountsJson(result.commonModels)},
      {"moments",
       {{"new", MomentsJson(result.newForm, "moments.new", numbers)},
        {"old", MomentsJson(result.oldForm, "moments.old", numbers)}}},
      {"methods", methods},
      {"warnings", WarningsJson(result.warnings)},
  };
  if (!forms.is_null()) document["forms"] = forms;
  // With no diagnostic the key is left out, rather than written as an empty object.
  if (diagnostics.jackknife || diagnostics.drift || diagnostics.starts) {
    document["diagnostics"] = DiagnosticsJson(diagnostics, numbers);
  }
  // This must stay after the last call that takes `numbers`: the list is copied here, and a note
  // added later would not reach the document.
  document["notes"] = numbers.notes();
  return Dump(document);
}

// ---- equating

// The settings of the link whose coefficients carried the new form, and the points its method was
// fitted on.
json LinkSettingsJson(const EquatingResult& result) {
  // SettingsJson needs a writer, but the equating document has no "notes" member, so nothing reads
  // this one's notes.
  NumberWriter unused;
  json object = SettingsJson(result.link, unused);
  object["points"] = PointSourceWord(result.linkPoints);
  object[KeyWord(Key::pointCount)] = result.linkPointCount;
  return object;
}

// The weight is passed in because it comes from the settings: the caller gives the new group the
// synthetic weight and the old group the rest.
json GroupJson(const EquatingGroup& group, double weight) {
  return {{"source", GroupSourceWord(group.source)},
          {KeyWord(Key::points), group.nPoints},
          {"weight", weight}};
}

json RowJson(const EquatingResult& result, std::size_t x) {
  const EquatingSettings& settings = result.settings;
  const EquatingRow& row = result.rows[x];
  // Null when there are no computed standard errors; the two standard error members are then
  // absent from the row. Otherwise the error lists run parallel to the rows, so the same x must be
  // valid in both.
  const EquatingStandardErrors* errors = result.computedErrors();
  json object = {{KeyWord(Key::score), row.score}};
  if (settings.trueScore) {
    object[KeyWord(Key::rule)] = TrueScoreRuleWord(row.rule);
    // A row without a theta gets an explicit null, so the key is there in every true-score row.
    object[KeyWord(Key::theta)] = row.theta ? json(*row.theta) : json(nullptr);
    object[KeyWord(Key::trueScore)] = row.trueScore;
    if (errors != nullptr) object[KeyWord(Key::trueScoreSe)] = errors->trueScore[x];
    object[KeyWord(Key::trueScoreRounded)] = row.trueScoreRounded;
  }
  if (settings.observedScore) {
    object[KeyWord(Key::observedScore)] = row.observedScore;
    if (errors != nullptr) object[KeyWord(Key::observedScoreSe)] = errors->observedScore[x];
    object[KeyWord(Key::observedScoreRounded)] = row.observedScoreRounded;
  }
  return object;
}

// Written whenever standard errors were asked of the result and are present, even if they could
// not be computed; the reason then explains why the rows carry none.
json EquatingJackknifeJson(const EquatingStandardErrors& errors) {
  json object = {{"computed", errors.computed}, {"used", errors.used}, {"failed", errors.failed}};
  if (!errors.computed) object[KeyWord(Key::reason)] = errors.reason;
  return object;
}

json MethodsJson(const EquatingSettings& settings) {
  json methods = json::array();
  // The argument of EquatingWord is false for true-score and true for observed-score equating.
  // When both were run, true score comes first, as in the rows.
  if (settings.trueScore) methods.push_back(EquatingWord(false));
  if (settings.observedScore) methods.push_back(EquatingWord(true));
  return methods;
}

// The settings, the coefficients, the conversion table (one object per new-form score) and both
// forms' score distributions; members of a method that did not run are absent.
std::string EquatingJson(const EquatingResult& result, const json& forms) {
  const EquatingSettings& settings = result.settings;
  json document = {
      {"input", result.inputName},
      {"old_form", result.oldFormName},
      {"version", kQzlinkVersion},
      {"equating", MethodsJson(settings)},
      {KeyWord(Key::method), MethodKey(result.method)},
      {"method_title", MethodTitle(result.method)},
      {KeyWord(Key::slope), result.slope},
      {KeyWord(Key::intercept), result.intercept},
      {"D", result.D},
      {"link", LinkSettingsJson(result)},
      {"new_items", result.nNew},
      {"old_items", result.nOld},
  };
  // The weight and the groups matter only to observed-score equating. They are added after the
  // first block because a braced list cannot leave out a member, and here rather than later
  // because keys are written in insertion order.
  if (settings.observedScore) {
    document["synthetic_weight"] = settings.syntheticWeight;
    // The two weights add up to one: a synthetic weight of 0.25 gives the new group 0.25 and the
    // old group 0.75.
    document["population"] = {
        {"new_group", GroupJson(result.newGroup, settings.syntheticWeight)},
        {"old_group", GroupJson(result.oldGroup, 1.0 - settings.syntheticWeight)}};
  }
  json rows = json::array();
  for (std::size_t x = 0; x < result.rows.size(); x++) rows.push_back(RowJson(result, x));
  document["conversion"] = rows;
  if (settings.observedScore) {
    document["distributions"] = {{"new_form", result.newDistribution},
                                 {"old_form", result.oldDistribution}};
  }
  if (result.standardErrors) document["jackknife"] = EquatingJackknifeJson(*result.standardErrors);
  document["warnings"] = WarningsJson(result.warnings);
  if (!forms.is_null()) document["forms"] = forms;
  return Dump(document);
}

}  // namespace

// What reading each form assumed, one object per form.
json FormsJson(const std::vector<FormSource>& forms) {
  json array = json::array();
  for (const FormSource& form : forms) {
    json object = {{"form", form.role},
                   {"file", form.file},
                   {"format", FormFormatWord(form.format)},
                   {"source_D", form.sourceD},
                   {"polytomous_source_D", form.polytomousSourceD},
                   {"source_D_given", form.sourceDGiven},
                   {"assumptions", form.assumptions}};
    array.push_back(object);
  }
  return array;
}

// Chooses the document by what the report holds: an equating result wins, and otherwise both
// `link` and `diagnostics` must be set, since they are dereferenced without a test. `input` is
// needed in either case.
std::string JsonReport(const Report& report) {
  const std::vector<FormSource>& forms = report.input->forms;
  // With no forms this stays a null json, which both documents take as the sign to leave out
  // "forms"; FormsJson would give an empty array, and the key would then appear.
  const json formsJson = forms.empty() ? json() : FormsJson(forms);
  if (report.equating != nullptr) return EquatingJson(*report.equating, formsJson);
  return LinkJson(*report.link, *report.diagnostics, formsJson);
}

}  // namespace qz
