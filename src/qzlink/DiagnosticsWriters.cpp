/*
 * Turns a finished DiagnosticsResult into warning lines, text sections, a JSON object and CSV
 * fragments. The jackknife, the drift screen and the multi-start check are optional, and an absent
 * one adds nothing to the output. FailedReplicates and StartsWarning supply wording to several
 * outputs, so a change there shows up in more than one of them. JSON numbers mostly go through the
 * caller's NumberWriter with a path that mirrors the nesting built here, while the CSV header and
 * field functions must agree on their columns.
 */
#include "qzlink/DiagnosticsWriters.h"

#include <cstddef>
#include <sstream>
#include <vector>

#include "link/Names.h"
#include "qzlink/CsvFields.h"
#include "qzlink/TextFormat.h"

namespace qz {
namespace {

using json = nlohmann::ordered_json;

// Significant digits of the criterion values in the warning.
constexpr int kWarningDigits = 10;

// Joins the raised flags with spaces in the fixed order b, a, rmsd: an item flagged for b and RMSD
// gives "b rmsd". An empty string means no flag, which DriftRows relies on to end the row early.
std::string Flags(const ItemDrift& item) {
  std::string flags;
  if (item.flaggedB) flags += "b";
  if (item.flaggedA) flags += flags.empty() ? "a" : " a";
  if (item.flaggedRmsd) flags += flags.empty() ? "rmsd" : " rmsd";
  return flags;
}

// "without ITEM: METHOD failed: REASON" for each replicate fit that failed, in replicate order.
std::vector<std::string> FailedReplicates(const JackknifeResult& jackknife) {
  std::vector<std::string> failures;
  for (const JackknifeReplicate& replicate : jackknife.replicates) {
    for (Method method : kMethods) {
      const ReplicateFit& fit = replicate.of(method);
      // A method that was not run is passed over here too, so it does not show up as a failure of
      // the replicate.
      if (fit.status != MethodStatus::failed) continue;
      failures.push_back("without " + replicate.itemName + ": " + MethodTitle(method) +
                         " failed: " + fit.reason);
    }
  }
  return failures;
}

// ---- text

std::string JackknifeText(const JackknifeResult& jackknife) {
  // The reason takes the place of the table, and the failed replicates are not listed in this
  // case.
  if (!jackknife.available) return "\nJackknife: " + jackknife.reason + "\n";
  // The cast matches %d, since size() returns a size_t.
  std::string text = Format("\nJackknife standard errors (delete one item, %d replicates)\n",
                            static_cast<int>(jackknife.replicates.size()));
  // The column widths must stay equal to those of the row format in the loop below, or the
  // headings drift away from their numbers.
  text += Format("  %-14s%12s %12s %6s %6s\n", "Method", "SE(A)", "SE(B)", "used", "failed");
  for (Method method : kMethods) {
    const JackknifeEstimate& estimate = jackknife.of(method);
    if (estimate.computed) {
      text += Format("  %-14s%12.6f %12.6f %6d %6d\n", MethodTitle(method), estimate.slopeSe,
                     estimate.interceptSe, estimate.used, estimate.failed);
    } else {
      // The reason is appended as a string instead of being part of a format, so a percent sign in
      // it is printed as it stands.
      text += Format("  %-14s", MethodTitle(method)) + "no SE: " + estimate.reason + "\n";
    }
  }
  for (const std::string& failure : FailedReplicates(jackknife)) text += "  " + failure + "\n";
  return text;
}

// Used for the first screen and for the final one after re-linking. Heading and row formats repeat
// the same widths and must be changed together; only the decimals differ, with three for the z
// values and four for the rest.
std::string DriftRows(const std::vector<ItemDrift>& items) {
  std::string text =
      Format("  %-9s%9s %9s %9s %9s %9s %8s %9s %8s %8s  %s\n", "Item", "a old", "a new*", "b old",
             "b new*", "d", "z(d)", "log a", "z(log a)", "RMSD", "flags");
  for (const ItemDrift& item : items) {
    const std::string flags = Flags(item);
    text += Format("  %-9s%9.4f %9.4f %9.4f %9.4f %9.4f %8.3f %9.4f %8.3f %8.4f", item.name.c_str(),
                   item.old.a, item.carried.a, item.old.b, item.carried.b, item.bDifference,
                   item.bZ, item.logARatio, item.aZ, item.rmsd) +
            (flags.empty() ? "" : "  " + flags) + "\n";
  }
  return text;
}

// Compares the first round with the last one. DriftText must have checked that the screen ran,
// because front() and back() need at least one round. With a single round both lines show the same
// link.
std::string RelinkText(const DriftResult& drift) {
  const Method m = drift.options.method;
  std::string text = "Re-linked without the flagged items; dropped:";
  for (std::int32_t index : drift.dropped) {
    // A dropped index is a position in the first round's items, whatever later rounds still hold,
    // so the name must be looked up there.
    text += " " + drift.rounds.front().items[static_cast<std::size_t>(index)].name;
  }
  if (drift.dropped.empty()) text += " none";
  text += "\n";
  const LinkResult& before = drift.rounds.front().link;
  const LinkResult& after = drift.rounds.back().link;
  text += Format("  before (%2d items)  A %12.6f  B %12.6f\n", before.nCommon, before.of(m).slope,
                 before.of(m).intercept);
  text += Format("  after  (%2d items)  A %12.6f  B %12.6f\n", after.nCommon, after.of(m).slope,
                 after.of(m).intercept);
  // DriftText has already printed the first round's table, so a single round is not repeated; a
  // last round without items would give a bare heading.
  if (drift.rounds.size() > 1 && !drift.rounds.back().items.empty()) {
    text += "Final screen:\n" + DriftRows(drift.rounds.back().items);
  }
  return text;
}

std::string DriftText(const DriftResult& drift) {
  std::string text = std::string("\nDrift screen by ") + MethodTitle(drift.options.method);
  // Returning here keeps front() below from being called on a screen that has no rounds. A screen
  // that did run can still carry a reason, which then ends the section as a note.
  if (!drift.ran) return text + ": " + drift.reason + "\n";
  // %g drops trailing zeros, so a limit of 3.0 reads as 3 and one of 0.15 as 0.15.
  text += Format(" (flag: |z| > %g for d or log a ratio, or RMSD > %g; median and IQR of type 7)\n",
                 drift.options.zLimit, drift.options.rmsdLimit);
  text += DriftRows(drift.rounds.front().items);
  if (drift.options.dropFlagged) text += RelinkText(drift);
  if (!drift.reason.empty()) text += "note: " + drift.reason + "\n";
  return text;
}

std::string StartsText(const MultiStartResult& starts) {
  std::string text =
      Format("\nMulti-start check (%d starts around Mean/Mean and Mean/Sigma)\n", starts.starts);
  for (const MethodStarts& method : starts.methods) {
    text += Format("  %-14s", MethodTitle(method.method));
    if (!method.checked) {
      text += "not checked: the method did not run\n";
      continue;
    }
    // The ten digits equal kWarningDigits, so a criterion reads the same here and in the warning
    // below.
    text += Format("%s; lowest criterion %.10g (classic start %.10g), %d failed\n",
                   method.allAgree ? "all starts agree" : "starts disagree", method.lowestCriterion,
                   method.classicCriterion, method.failedStarts);
  }
  // A second pass keeps the long warnings below the block of method lines instead of between them.
  for (const MethodStarts& method : starts.methods) {
    if (method.warns()) text += "warning: " + StartsWarning(method) + "\n";
  }
  return text;
}

// ---- JSON

json JackknifeJson(const JackknifeResult& jackknife, NumberWriter& numbers) {
  json object = {{"available", jackknife.available}};
  // An unavailable jackknife has no "methods" or "replicates" key, so a reader must look at
  // "available" first.
  if (!jackknife.available) {
    object["reason"] = jackknife.reason;
    return object;
  }
  json estimates = json::object();
  for (Method method : kMethods) {
    const JackknifeEstimate& estimate = jackknife.of(method);
    // The path has to match where the entry ends up in the output. Its leading "diagnostics" is
    // not added by this code: DiagnosticsJson returns just the object that belongs under that key.
    const std::string path = std::string("diagnostics.jackknife.methods.") + MethodKey(method);
    // The counts are written even without standard errors, where they stand beside the reason.
    json entry = {
        {"computed", estimate.computed}, {"used", estimate.used}, {"failed", estimate.failed}};
    if (estimate.computed) {
      numbers.Put(entry, path, "slope_se", estimate.slopeSe);
      numbers.Put(entry, path, "intercept_se", estimate.interceptSe);
      numbers.Put(entry, path, "slope_mean", estimate.slopeMean);
      numbers.Put(entry, path, "intercept_mean", estimate.interceptMean);
    } else {
      entry["reason"] = estimate.reason;
    }
    estimates[MethodKey(method)] = entry;
  }
  json replicates = json::array();
  for (const JackknifeReplicate& replicate : jackknife.replicates) {
    // The bracket holds leftOut, not a loop counter, so it equals the array position where
    // replicate k is the one that left out index k.
    const std::string path =
        "diagnostics.jackknife.replicates[" + std::to_string(replicate.leftOut) + "]";
    json fits = json::object();
    for (Method method : kMethods) {
      const ReplicateFit& fit = replicate.of(method);
      // A method that was not run gets no key at all, while a failed one keeps its status, reason
      // and coefficients.
      if (fit.status == MethodStatus::notRun) continue;
      json entry = {{"status", StatusWord(fit.status)}};
      if (fit.status == MethodStatus::failed) entry["reason"] = fit.reason;
      numbers.Put(entry, path + "." + MethodKey(method), "slope", fit.slope);
      numbers.Put(entry, path + "." + MethodKey(method), "intercept", fit.intercept);
      fits[MethodKey(method)] = entry;
    }
    replicates.push_back(
        {{"left_out", replicate.leftOut}, {"item", replicate.itemName}, {"fits", fits}});
  }
  // ordered_json keeps insertion order, so these two keys follow "available".
  object["methods"] = estimates;
  object["replicates"] = replicates;
  return object;
}

json DriftItemsJson(const std::vector<ItemDrift>& items, const std::string& path,
                    NumberWriter& numbers) {
  json list = json::array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemDrift& item = items[i];
    // With the path "diagnostics.drift.rounds[0].items", the third item is written under
    // "diagnostics.drift.rounds[0].items[2]".
    const std::string at = path + "[" + std::to_string(i) + "]";
    json entry = {{"item", item.name}, {"index", item.index}};
    numbers.Put(entry, at, "a_old", item.old.a);
    numbers.Put(entry, at, "a_new_carried", item.carried.a);
    numbers.Put(entry, at, "b_old", item.old.b);
    numbers.Put(entry, at, "b_new_carried", item.carried.b);
    numbers.Put(entry, at, "d", item.bDifference);
    numbers.Put(entry, at, "z_d", item.bZ);
    numbers.Put(entry, at, "log_a_ratio", item.logARatio);
    numbers.Put(entry, at, "z_log_a_ratio", item.aZ);
    numbers.Put(entry, at, "rmsd", item.rmsd);
    entry["flagged"] = item.flagged();
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array.
    entry["flags"] = {{"b", item.flaggedB}, {"a", item.flaggedA}, {"rmsd", item.flaggedRmsd}};
    list.push_back(entry);
  }
  return list;
}

// Unlike the text, this does not stop when the screen did not run: the options are still written,
// and "rounds" and "dropped" are empty arrays if the result holds none.
json DriftJson(const DriftResult& drift, NumberWriter& numbers) {
  json object = {{"method", MethodKey(drift.options.method)},
                 {"ran", drift.ran},
                 {"drop_flagged", drift.options.dropFlagged}};
  numbers.Put(object, "diagnostics.drift", "z_limit", drift.options.zLimit);
  numbers.Put(object, "diagnostics.drift", "rmsd_limit", drift.options.rmsdLimit);
  if (!drift.reason.empty()) object["reason"] = drift.reason;
  const Method m = drift.options.method;
  json rounds = json::array();
  for (std::size_t r = 0; r < drift.rounds.size(); ++r) {
    const DriftRound& round = drift.rounds[r];
    const std::string path = "diagnostics.drift.rounds[" + std::to_string(r) + "]";
    json entry = {{"common_items", round.link.nCommon},
                  {"status", StatusWord(round.link.of(m).status)}};
    numbers.Put(entry, path, "slope", round.link.of(m).slope);
    numbers.Put(entry, path, "intercept", round.link.of(m).intercept);
    entry["items"] = DriftItemsJson(round.items, path + ".items", numbers);
    rounds.push_back(entry);
  }
  json dropped = json::array();
  for (std::int32_t index : drift.dropped) {
    // As in RelinkText, the index counts in the first round's items, so a non-empty dropped list
    // requires at least one round.
    dropped.push_back(drift.rounds.front().items[static_cast<std::size_t>(index)].name);
  }
  object["rounds"] = rounds;
  object["dropped"] = dropped;
  return object;
}

// Shared by the classic refit and the numbered starts. StartsJson adds the comparison keys to the
// numbered starts afterwards, as the refit has none in the output.
json StartFitJson(const StartFit& fit, const std::string& at, NumberWriter& numbers) {
  json one = {{"status", StatusWord(fit.status)}};
  if (fit.status == MethodStatus::failed) one["reason"] = fit.reason;
  numbers.Put(one, at, "start_slope", fit.start.slope);
  numbers.Put(one, at, "start_intercept", fit.start.intercept);
  numbers.Put(one, at, "slope", fit.slope);
  numbers.Put(one, at, "intercept", fit.intercept);
  numbers.Put(one, at, "criterion", fit.criterion);
  return one;
}

json StartsJson(const MultiStartResult& starts, NumberWriter& numbers) {
  json methods = json::object();
  for (const MethodStarts& method : starts.methods) {
    const std::string path = std::string("diagnostics.starts.") + MethodKey(method.method);
    json entry = {{"checked", method.checked}};
    // An unchecked method keeps its key with "checked" false and nothing else.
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
        one["same_solution"] = fit.sameSolution;
        one["lower_criterion"] = fit.lowerCriterion;
        fits.push_back(one);
      }
      entry["fits"] = fits;
      // Testing warns() first keeps StartsWarning's empty string out of the JSON.
      if (method.warns()) entry["warning"] = StartsWarning(method);
    }
    methods[MethodKey(method.method)] = entry;
  }
  return {{"count", starts.starts}, {"methods", methods}};
}

// ---- CSV

std::string DriftCsvRow(std::size_t round, const DriftRound& drift, const MethodResult& fit,
                        const ItemDrift& item) {
  // The order and number of the 18 fields must match the header in CsvDriftTable. The round is
  // counted from 1 here but from 0 in the JSON paths. Slope, intercept and the common item count
  // belong to the round and repeat on its rows.
  return std::to_string(round + 1) + "," + CsvNumber(fit.slope) + "," + CsvNumber(fit.intercept) +
         "," + CsvField(item.name) + "," + std::to_string(item.index) + "," +
         CsvNumber(item.old.a) + "," + CsvNumber(item.carried.a) + "," + CsvNumber(item.old.b) +
         "," + CsvNumber(item.carried.b) + "," + CsvNumber(item.bDifference) + "," +
         CsvNumber(item.bZ) + "," + CsvNumber(item.logARatio) + "," + CsvNumber(item.aZ) + "," +
         CsvNumber(item.rmsd) + "," + (item.flaggedB ? "1" : "0") + "," +
         (item.flaggedA ? "1" : "0") + "," + (item.flaggedRmsd ? "1" : "0") + "," +
         std::to_string(drift.link.nCommon) + "\n";
}

}  // namespace

std::string StartsWarning(const MethodStarts& starts) {
  if (!starts.warns()) return "";
  std::ostringstream text;
  // The setting holds for all numbers that follow. At the default six digits, 0.1234567 and
  // 0.1234568 would both print as 0.123457, and a slightly lower criterion would look equal.
  text.precision(kWarningDigits);
  text << MethodTitle(starts.method) << ":";
  // A negative value means there is no start to name; cast to size_t it would become a huge index.
  // The three clauses are independent and can appear together, so each ends in a semicolon.
  if (starts.lowestStart >= 0) {
    const StartFit& lowest = starts.fits[static_cast<std::size_t>(starts.lowestStart)];
    text << " the start at slope " << lowest.start.slope << ", intercept " << lowest.start.intercept
         << " reached a lower criterion " << lowest.criterion << " (slope " << lowest.slope
         << ", intercept " << lowest.intercept << ") than the classic start's "
         << starts.classicCriterion << ";";
  }
  if (starts.failedStarts > 0) {
    // The total counts the entries of fits; the classic refit is held apart from them and has its
    // own clause below.
    text << " " << starts.failedStarts << " of " << starts.fits.size() << " starts failed;";
  }
  if (starts.classicRefit.status == MethodStatus::failed) {
    text << " the polished refit from the classic start failed (" << starts.classicRefit.reason
         << "), so no start could be compared;";
  }
  text << " the reported solution is the classic start's";
  return text.str();
}

std::vector<std::string> DiagnosticsWarnings(const DiagnosticsResult& diagnostics) {
  std::vector<std::string> warnings;
  if (diagnostics.jackknife) {
    const JackknifeResult& jackknife = *diagnostics.jackknife;
    // There is no return here, so replicate failures are reported even when the jackknife as a
    // whole is unavailable.
    if (!jackknife.available) warnings.push_back(jackknife.reason + "; no jackknife SEs");
    for (const std::string& failure : FailedReplicates(jackknife)) {
      warnings.push_back("jackknife " + failure);
    }
  }
  // The test is on the reason and not on whether the screen ran, so a screen that ran but left a
  // note is reported too.
  if (diagnostics.drift && !diagnostics.drift->reason.empty()) {
    warnings.push_back("drift screen: " + diagnostics.drift->reason);
  }
  if (diagnostics.starts) {
    for (const MethodStarts& method : diagnostics.starts->methods) {
      if (method.warns()) warnings.push_back(StartsWarning(method));
    }
  }
  return warnings;
}

// Each section begins with a newline and ends its last line with one, which puts an empty line
// between sections.
std::string FormatDiagnosticsText(const DiagnosticsResult& diagnostics) {
  std::string text;
  if (diagnostics.jackknife) text += JackknifeText(*diagnostics.jackknife);
  if (diagnostics.drift) text += DriftText(*diagnostics.drift);
  if (diagnostics.starts) text += StartsText(*diagnostics.starts);
  return text;
}

json DiagnosticsJson(const DiagnosticsResult& diagnostics, NumberWriter& numbers) {
  json object = json::object();
  if (diagnostics.jackknife) object["jackknife"] = JackknifeJson(*diagnostics.jackknife, numbers);
  if (diagnostics.drift) object["drift"] = DriftJson(*diagnostics.drift, numbers);
  if (diagnostics.starts) object["starts"] = StartsJson(*diagnostics.starts, numbers);
  return object;
}

// CsvDiagnosticsFields must test the same conditions and add the same number of columns, four and
// then three, or the rows no longer line up with this header.
std::string CsvDiagnosticsHeader(const DiagnosticsResult& diagnostics) {
  std::string header;
  if (diagnostics.jackknife) {
    header += ",jackknife_slope_se,jackknife_intercept_se,jackknife_used,jackknife_failed";
  }
  if (diagnostics.starts) header += ",starts_all_agree,starts_lowest_criterion,starts_failed";
  return header;
}

std::string CsvDiagnosticsFields(const DiagnosticsResult& diagnostics, Method method) {
  std::string fields;
  if (diagnostics.jackknife) {
    const JackknifeEstimate& estimate = diagnostics.jackknife->of(method);
    // Empty fields hold the columns in place. A method without SEs in an available jackknife, with
    // 3 replicates used and 7 failed, gives ",,,3,7".
    fields += estimate.computed
                  ? "," + CsvNumber(estimate.slopeSe) + "," + CsvNumber(estimate.interceptSe)
                  : std::string(",,");
    // the replicate counts also where too few succeeded for an SE
    fields += diagnostics.jackknife->available
                  ? "," + std::to_string(estimate.used) + "," + std::to_string(estimate.failed)
                  : std::string(",,");
  }
  if (diagnostics.starts) {
    const MethodStarts* starts = nullptr;
    for (const MethodStarts& candidate : diagnostics.starts->methods) {
      // An unchecked method is treated like one that is not listed: the pointer stays null and
      // three empty fields are written.
      if (candidate.method == method && candidate.checked) starts = &candidate;
    }
    fields += starts != nullptr ? std::string(",") + (starts->allAgree ? "1" : "0") + "," +
                                      CsvNumber(starts->lowestCriterion) + "," +
                                      std::to_string(starts->failedStarts)
                                : std::string(",,,");
  }
  return fields;
}

std::string CsvDriftTable(const DiagnosticsResult& diagnostics) {
  if (!diagnostics.drift) return "";
  const DriftResult& drift = *diagnostics.drift;
  // The leading newline makes the empty line that separates this table from the one before. A
  // screen without rounds leaves the header alone.
  std::string text =
      "\nround,slope,intercept,item,index,a_old,a_new_carried,b_old,b_new_carried,d,z_d,"
      "log_a_ratio,z_log_a_ratio,rmsd,flag_b,flag_a,flag_rmsd,common_items\n";
  const Method m = drift.options.method;
  for (std::size_t r = 0; r < drift.rounds.size(); ++r) {
    const DriftRound& round = drift.rounds[r];
    for (const ItemDrift& item : round.items) {
      // Passes the fit of the screening method, so the slope and intercept columns refer to that
      // method alone.
      text += DriftCsvRow(r, round, round.link.of(m), item);
    }
  }
  return text;
}

}  // namespace qz
