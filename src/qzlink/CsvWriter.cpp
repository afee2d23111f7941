// The CSV writer, for machines: a link's table of methods (with the diagnostics' columns) and
// its drift table, or an equating run's one line per score. Numbers are written with 17
// significant digits, so they read back to the same double; not-finite ones as nan, inf and -inf.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "link/Names.h"
#include "qzlink/CsvFields.h"
#include "qzlink/Writers.h"

namespace qz {
namespace {

// The cells separated by commas.
std::string Commas(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t k = 0; k < cells.size(); k++) line += (k > 0 ? "," : "") + cells[k];
  return line;
}

// A fit's slope and intercept as two fields, empty when it did not run or failed: no reader of the
// file may take a number that no fit produced for a result.
std::string Coefficients(MethodStatus status, double slope, double intercept) {
  if (status != MethodStatus::ran) return ",";
  return CsvNumber(slope) + "," + CsvNumber(intercept);
}

// ---- diagnostics

std::string DriftCsvRow(std::size_t round, const DriftRound& drift, const MethodResult& fit,
                        const ItemDrift& item) {
  return std::to_string(round + 1) + "," + Coefficients(fit.status, fit.slope, fit.intercept) +
         "," + CsvField(item.name) + "," + std::to_string(item.index) + "," +
         ModelWord(item.model) + "," + std::to_string(item.categories) + "," +
         CsvNumber(item.old.a) + "," + CsvNumber(item.carried.a) + "," + CsvNumber(item.oldMeanB) +
         "," + CsvNumber(item.carriedMeanB) + "," + CsvNumber(item.bDifference) + "," +
         CsvNumber(item.bZ) + "," + CsvNumber(item.logARatio) + "," + CsvNumber(item.aZ) + "," +
         CsvNumber(item.rmsd) + "," + (item.flaggedB ? "1" : "0") + "," +
         (item.flaggedA ? "1" : "0") + "," + (item.flaggedRmsd ? "1" : "0") + "," +
         std::to_string(drift.link.nCommon) + "\n";
}

// The diagnostics' column names (each after a comma) and one method's fields; empty when neither
// the jackknife nor the multi-start check ran. The jackknife's columns are the two SEs (empty when
// not computed) and the replicates used and failed.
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
      if (candidate.method == method && candidate.checked) starts = &candidate;
    }
    fields += starts != nullptr ? std::string(",") + (starts->allAgree ? "1" : "0") + "," +
                                      CsvNumber(starts->lowestCriterion) + "," +
                                      std::to_string(starts->failedStarts)
                                : std::string(",,,");
  }
  return fields;
}

// The drift screen's table: a header and one row per item per screening round; empty without a
// drift screen.
std::string CsvDriftTable(const DiagnosticsResult& diagnostics) {
  if (!diagnostics.drift) return "";
  const DriftResult& drift = *diagnostics.drift;
  std::string text = Commas({"round",
                             KeyWord(Key::slope),
                             KeyWord(Key::intercept),
                             KeyWord(Key::item),
                             KeyWord(Key::index),
                             "model",
                             "categories",
                             KeyWord(Key::aOld),
                             KeyWord(Key::aCarried),
                             KeyWord(Key::bOld),
                             KeyWord(Key::bCarried),
                             KeyWord(Key::bDifference),
                             KeyWord(Key::bZ),
                             KeyWord(Key::logARatio),
                             KeyWord(Key::aZ),
                             KeyWord(Key::rmsd),
                             "flag_b",
                             "flag_a",
                             "flag_rmsd",
                             KeyWord(Key::commonItems)}) +
                     "\n";
  const Method m = drift.options.method;
  for (std::size_t r = 0; r < drift.rounds.size(); ++r) {
    const DriftRound& round = drift.rounds[r];
    for (const ItemDrift& item : round.items) {
      text += DriftCsvRow(r, round, round.link.of(m), item);
    }
  }
  return text;
}

// ---- link

// The method table's column names.
std::string MethodHeader() {
  return Commas({KeyWord(Key::method), KeyWord(Key::status), KeyWord(Key::reason),
                 KeyWord(Key::slope), KeyWord(Key::intercept), KeyWord(Key::points),
                 KeyWord(Key::pointCount), KeyWord(Key::direction), KeyWord(Key::criterion),
                 "gradient_intercept", "gradient_slope", KeyWord(Key::iterations)});
}

std::string MethodRow(const MethodResult& m) {
  std::string row = std::string(MethodKey(m.method)) + "," + StatusWord(m.status) + "," +
                    CsvField(m.reason) + "," + Coefficients(m.status, m.slope, m.intercept);
  if (IsCurveMethod(m.method) && m.status != MethodStatus::notRun) {
    row += std::string(",") + PointSourceWord(m.points) + "," + std::to_string(m.nPoints) + "," +
           DirectionWord(m.direction) + ",";
    // A fit a fatal numeric report ended has no result to describe: empty fields.
    row += m.fitReturned ? CsvNumber(m.criterion) + "," + CsvNumber(m.gradientIntercept) + "," +
                               CsvNumber(m.gradientSlope) + "," + std::to_string(m.iterations)
                         : ",,,";
  } else {
    row += ",,,,,,,";
  }
  return row;
}

// A header row and one row per method in slot order, the diagnostics' fields at its end; fields
// that do not apply to a method empty.
std::string LinkCsv(const LinkResult& result, const DiagnosticsResult& diagnostics) {
  std::string text = MethodHeader() + CsvDiagnosticsHeader(diagnostics) + "\n";
  for (Method method : kMethods) {
    text += MethodRow(result.of(method)) + CsvDiagnosticsFields(diagnostics, method) + "\n";
  }
  return text;
}

// ---- equating

// The standard error columns stand whenever --jackknife asked for them, empty without them.
std::vector<std::string> EquatingHeader(const EquatingResult& result) {
  const EquatingSettings& settings = result.settings;
  const bool errors = result.standardErrors.has_value();
  std::vector<std::string> header = {KeyWord(Key::score)};
  if (settings.trueScore) {
    header.insert(header.end(), {KeyWord(Key::rule), KeyWord(Key::theta), KeyWord(Key::trueScore)});
    if (errors) header.push_back(KeyWord(Key::trueScoreSe));
    header.push_back(KeyWord(Key::trueScoreRounded));
  }
  if (settings.observedScore) {
    header.push_back(KeyWord(Key::observedScore));
    if (errors) header.push_back(KeyWord(Key::observedScoreSe));
    header.insert(header.end(), {KeyWord(Key::observedScoreRounded), "new_form_probability",
                                 "old_form_probability"});
  }
  return header;
}

// `values[score]` when there are values, else an empty cell; none without --jackknife.
void AddError(const EquatingResult& result, const std::vector<double>* values, std::size_t score,
              std::vector<std::string>& cells) {
  if (!result.standardErrors) return;
  cells.push_back(values != nullptr ? CsvNumber((*values)[score]) : "");
}

// The conversion cells of `score`, empty past the new form's top score.
void AddConversion(const EquatingResult& result, std::size_t score,
                   std::vector<std::string>& cells) {
  const bool present = score < result.rows.size();
  const EquatingSettings& settings = result.settings;
  const EquatingStandardErrors* errors = present ? result.computedErrors() : nullptr;
  if (settings.trueScore) {
    if (!present) {
      cells.insert(cells.end(), 3, "");
    } else {
      const EquatingRow& row = result.rows[score];
      cells.push_back(TrueScoreRuleWord(row.rule));
      cells.push_back(row.theta ? CsvNumber(*row.theta) : "");
      cells.push_back(CsvNumber(row.trueScore));
    }
    AddError(result, errors != nullptr ? &errors->trueScore : nullptr, score, cells);
    cells.push_back(present ? std::to_string(result.rows[score].trueScoreRounded) : "");
  }
  if (settings.observedScore) {
    cells.push_back(present ? CsvNumber(result.rows[score].observedScore) : "");
    AddError(result, errors != nullptr ? &errors->observedScore : nullptr, score, cells);
    cells.push_back(present ? std::to_string(result.rows[score].observedScoreRounded) : "");
  }
}

std::string Probability(const std::vector<double>& distribution, std::size_t score) {
  return score < distribution.size() ? CsvNumber(distribution[score]) : "";
}

// One header line, then one line per score from 0 to the larger form's top score: the
// conversion of a new-form score and, with observed-score equating, the probability of the score
// on each form in the synthetic population; cells that do not apply to a score are empty.
std::string EquatingCsv(const EquatingResult& result) {
  std::string text = Commas(EquatingHeader(result)) + "\n";
  const std::size_t top = std::max(result.rows.size(), result.oldDistribution.size()) - 1;
  for (std::size_t score = 0; score <= top; score++) {
    std::vector<std::string> cells = {std::to_string(score)};
    AddConversion(result, score, cells);
    if (result.settings.observedScore) {
      cells.push_back(Probability(result.newDistribution, score));
      cells.push_back(Probability(result.oldDistribution, score));
    }
    text += Commas(cells) + "\n";
  }
  return text;
}

}  // namespace

std::string CsvReport(const Report& report) {
  if (report.equating != nullptr) return EquatingCsv(*report.equating);
  return LinkCsv(*report.link, *report.diagnostics);
}

// The settings of a link as key,value rows, under the keys of the JSON document's "settings".
std::vector<std::vector<std::string>> SettingsRows(const Settings& settings) {
  return {{"sd", DivisorWord(settings.sdNm1)},
          {"haebara_direction", DirectionWord(settings.haebaraDirection)},
          {"stocking_lord_direction", DirectionWord(settings.stockingDirection)},
          {"weights", WeightingWord(settings.perScaleWeights)},
          {"classic_points", settings.classicPoints ? "1" : "0"},
          {"quadrature_points", std::to_string(settings.quadraturePoints)},
          {"D", CsvNumber(settings.D)}};
}

std::string CsvSettingsReport(const Report& report) {
  std::vector<std::vector<std::string>> rows;
  if (report.equating == nullptr) {
    rows = SettingsRows(report.link->settings);
  } else {
    const EquatingResult& result = *report.equating;
    rows = SettingsRows(result.link);
    rows.push_back({KeyWord(Key::method), MethodKey(result.method)});
    rows.push_back({KeyWord(Key::slope), CsvNumber(result.slope)});
    rows.push_back({KeyWord(Key::intercept), CsvNumber(result.intercept)});
    rows.push_back({KeyWord(Key::points), PointSourceWord(result.linkPoints)});
    rows.push_back({KeyWord(Key::pointCount), std::to_string(result.linkPointCount)});
  }
  std::string text = "setting,value\n";
  for (const std::vector<std::string>& row : rows) text += Commas(row) + "\n";
  return text;
}

std::string CsvWarningsReport(const Report& report) {
  const std::vector<InputProblem>& warnings =
      report.equating != nullptr ? report.equating->warnings : report.link->warnings;
  std::string text = "file,line,message\n";
  for (const InputProblem& warning : warnings) {
    text +=
        Commas({CsvField(warning.file), std::to_string(warning.line), CsvField(warning.message)}) +
        "\n";
  }
  return text;
}

std::string CsvFormsReport(const Report& report) {
  std::string text = "form,file,format,source_D,polytomous_source_D,source_D_given,assumptions\n";
  for (const FormSource& form : report.input->forms) {
    std::string assumptions;
    for (const std::string& assumption : form.assumptions) {
      assumptions += (assumptions.empty() ? "" : "; ") + assumption;
    }
    text += Commas({form.role, CsvField(form.file), FormFormatWord(form.format),
                    CsvNumber(form.sourceD), CsvNumber(form.polytomousSourceD),
                    form.sourceDGiven ? "1" : "0", CsvField(assumptions)}) +
            "\n";
  }
  return text;
}

std::string CsvDriftReport(const Report& report) {
  if (report.equating != nullptr || report.diagnostics == nullptr) return "";
  return CsvDriftTable(*report.diagnostics);
}

}  // namespace qz
