// The R binding's glue: converts R vectors to the modern layer's input and request structs, calls
// one entry point of the modern layer (the readers, a link or equating job, the transform), and
// converts its result structs back to R lists. It computes, matches and decides nothing itself;
// the R code shapes the lists into data frames and classed results. Items given as an item table
// (a data frame or matrix in R) are written as the CSV text of that table and read by the item
// table reader, so that every rule of the table, and every message, is the qzlink command's.
//
// Index base: R vectors are handed over whole; row i of an R column is element i (zero-based here)
// of the matching vector of the structs. Line numbers of problems count from 1, as the reader's;
// rows of a table given from R count from 1 too (0: its header, or the table as a whole).
// Module state: none.
#include <Rcpp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "link/Jobs.h"
#include "link/LinkModel.h"
#include "link/Names.h"
#include "link/input/AnchorFile.h"
#include "link/input/CommonItemPairs.h"
#include "link/input/CsvRecords.h"
#include "link/input/FormFile.h"
#include "link/input/ItemTable.h"
#include "link/input/ReadInput.h"
#include "link/input/TableInput.h"
#include "link/input/ThetaFile.h"
#include "link/models/Transform.h"

namespace {

// --- from R to the structs ----------------------------------------------------------------------

std::vector<qz::Item> ItemsOf(const Rcpp::CharacterVector& names, const Rcpp::NumericVector& a,
                              const Rcpp::NumericVector& b, const Rcpp::NumericVector& c) {
  std::vector<qz::Item> items(names.size());
  for (R_xlen_t i = 0; i < names.size(); ++i) {
    items[i].name = Rcpp::as<std::string>(names[i]);
    items[i].a = a[i];
    items[i].b = b[i];
    items[i].c = c[i];
  }
  return items;
}

// An ability section from its points and weights; R's NULL points leave it absent, NULL weights
// make it a one-column section.
qz::AbilitySection SectionOf(const Rcpp::Nullable<Rcpp::NumericVector>& points,
                             const Rcpp::Nullable<Rcpp::NumericVector>& weights) {
  qz::AbilitySection section;
  if (points.isNull()) return section;
  section.present = true;
  section.points = Rcpp::as<std::vector<double>>(points.get());
  if (weights.isNotNull()) section.weights = Rcpp::as<std::vector<double>>(weights.get());
  return section;
}

// --- tables given from R -----------------------------------------------------------------------

// A table given from R as the CSV text the readers read, and the line each of its rows starts on
// (a quoted cell may hold line ends, so a row may span several lines).
struct TableText {
  std::string text;
  std::vector<std::int32_t> rowLines;  // rowLines[i]: the first line of row i + 1
};

// The lines of the texts given from R, by the name each text was read under.
using RowLines = std::map<std::string, std::vector<std::int32_t>>;

// `value` as the shortest text that reads back as the same double, so that the reader's messages
// quote 1.85 rather than 1.8500000000000001; NaN and infinities as C writes them, which the
// readers refuse as not finite.
std::string ShortestText(double value) {
  if (!std::isfinite(value)) return qz::RoundTrip(value);
  std::array<char, 64> text{};
  const std::to_chars_result written = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), written.ptr);
}

// Cell `i` of the R column `column` as a CSV field: text quoted where the splitting needs it,
// numbers as ShortestText writes them, logicals as TRUE or FALSE; R's NA as an empty cell.
std::string CellOf(SEXP column, R_xlen_t i) {
  switch (TYPEOF(column)) {
    case STRSXP: {
      const SEXP text = STRING_ELT(column, i);
      return text == NA_STRING ? "" : qz::CsvCell(Rf_translateCharUTF8(text), qz::kCommaSeparator);
    }
    case REALSXP:
      return R_IsNA(REAL(column)[i]) ? "" : ShortestText(REAL(column)[i]);
    case INTSXP:
      return INTEGER(column)[i] == NA_INTEGER ? "" : std::to_string(INTEGER(column)[i]);
    case LGLSXP:
      return LOGICAL(column)[i] == NA_LOGICAL ? "" : LOGICAL(column)[i] != 0 ? "TRUE" : "FALSE";
    default:
      Rcpp::stop("a column of a table must be character, numeric or logical");
  }
}

// The CSV text of `table`, a list of `header` (the column names) and `columns` (one atomic vector
// per name, all of one length): a header row, then one row per element.
TableText TableTextOf(const Rcpp::List& table) {
  const Rcpp::CharacterVector header = table["header"];
  const Rcpp::List columns = table["columns"];
  const auto lineEnds = [](const std::string& row) {
    return static_cast<std::int32_t>(std::count(row.begin(), row.end(), '\n'));
  };
  TableText out;
  std::string row;
  for (R_xlen_t j = 0; j < header.size(); ++j) {
    if (j > 0) row += qz::kCommaSeparator;
    row += qz::CsvCell(Rcpp::as<std::string>(header[j]), qz::kCommaSeparator);
  }
  std::int32_t line = 1 + lineEnds(row) + 1;
  out.text = row + '\n';
  const R_xlen_t rows = columns.size() > 0 ? Rf_xlength(columns[0]) : 0;
  for (R_xlen_t i = 0; i < rows; ++i) {
    row.clear();
    for (R_xlen_t j = 0; j < columns.size(); ++j) {
      if (j > 0) row += qz::kCommaSeparator;
      row += CellOf(columns[j], i);
    }
    out.rowLines.push_back(line);
    line += lineEnds(row) + 1;
    out.text += row + '\n';
  }
  return out;
}

// The row (from 1) of a table given from R that `line` stands on; 0 for the header and for the
// table as a whole (line 0).
std::int32_t RowOfLine(const std::vector<std::int32_t>& rowLines, std::int32_t line) {
  return static_cast<std::int32_t>(std::upper_bound(rowLines.begin(), rowLines.end(), line) -
                                   rowLines.begin());
}

// Reads the item table `table` (see TableTextOf) under the name `name`, noting its row lines.
qz::ItemTable ReadTableOf(const Rcpp::List& table, const std::string& name, RowLines& rows,
                          const qz::ItemTableOptions& options = {}) {
  const TableText text = TableTextOf(table);
  rows[name] = text.rowLines;
  return qz::ReadItemTableText(text.text, name, options);
}

// Reads the ability points `points` (a table of theta, and weight, or NULL) under `name`; null
// for NULL.
const qz::ThetaInput* ReadPointsOf(SEXP points, const std::string& name, RowLines& rows,
                                   qz::ThetaInput& read) {
  if (Rf_isNull(points)) return nullptr;
  const TableText text = TableTextOf(Rcpp::List(points));
  rows[name] = text.rowLines;
  read = qz::ReadThetaText(text.text, name);
  return &read;
}

// The problems of inputs read under names, one element each: the name (file), the line, the row
// of a table given from R (NA for an input that is none), severity and message.
Rcpp::List NamedProblemColumns(const std::vector<qz::InputProblem>& problems,
                               const RowLines& rows) {
  const std::size_t n = problems.size();
  Rcpp::CharacterVector files(n), severities(n), messages(n);
  Rcpp::IntegerVector lines(n), rowOf(n);
  for (std::size_t i = 0; i < n; ++i) {
    const qz::InputProblem& problem = problems[i];
    const auto given = rows.find(problem.file);
    files[i] = problem.file;
    lines[i] = problem.line;
    rowOf[i] = given == rows.end() ? NA_INTEGER : RowOfLine(given->second, problem.line);
    severities[i] = problem.severity == qz::InputProblem::Severity::error ? "error" : "warning";
    messages[i] = problem.message;
  }
  return Rcpp::List::create(Rcpp::Named("file") = files, Rcpp::Named("line") = lines,
                            Rcpp::Named("row") = rowOf, Rcpp::Named("severity") = severities,
                            Rcpp::Named("message") = messages);
}

// A link input read from `forms`, how the reading went, and the rows of its tables.
struct FormsRead {
  qz::LinkInput input;
  qz::ReadOutcome outcome;
  RowLines rows;
  std::vector<qz::Item> oldTable;  // every item of the old table, for forms read from tables
};

// Reads the anchor `anchor` (a table of item, or of new_name and old_name, or NULL) under the name
// "anchor"; null for NULL.
const qz::AnchorList* ReadAnchorOf(SEXP anchor, RowLines& rows, qz::AnchorList& read) {
  if (Rf_isNull(anchor)) return nullptr;
  const TableText text = TableTextOf(Rcpp::List(anchor));
  rows["anchor"] = text.rowLines;
  read = qz::ReadAnchorText(text.text, "anchor");
  return &read;
}

// The forms of `forms` given as item tables (new_table, old_table; the common items
// anchor_table and the points theta_new_table and theta_old_table, NULL when absent), read as the
// qzlink command reads its files.
FormsRead ReadTableForms(const Rcpp::List& forms) {
  FormsRead read;
  const qz::ItemTable newForm = ReadTableOf(forms["new_table"], "new_items", read.rows);
  const qz::ItemTable oldForm = ReadTableOf(forms["old_table"], "old_items", read.rows);
  qz::AnchorList anchor;
  qz::ThetaInput newPoints, oldPoints;
  qz::TableExtras extras;
  extras.anchor = ReadAnchorOf(forms["anchor_table"], read.rows, anchor);
  extras.newThetas = ReadPointsOf(forms["theta_new_table"], "theta_new", read.rows, newPoints);
  extras.oldThetas = ReadPointsOf(forms["theta_old_table"], "theta_old", read.rows, oldPoints);
  qz::TableInput tables;
  read.outcome = qz::TableInputOf(newForm, oldForm, extras, tables);
  read.input = std::move(tables.input);
  read.oldTable = std::move(tables.oldItems);
  return read;
}

// The LinkInput of the columns in `forms` (see LinkFormsGlue), built as the reader builds it.
qz::LinkInput ColumnInputOf(const Rcpp::List& forms) {
  qz::LinkInput input;
  input.inputName = "data frames";
  input.newItems = ItemsOf(forms["new_name"], forms["new_a"], forms["new_b"], forms["new_c"]);
  input.linkItems = ItemsOf(forms["old_name"], forms["old_a"], forms["old_b"], forms["old_c"]);
  input.newThetas = SectionOf(forms["theta_new"], forms["weight_new"]);
  input.oldThetas = SectionOf(forms["theta_old"], forms["weight_old"]);
  std::string unpaired;
  if (!qz::PairCommonItems(input, unpaired)) {
    Rcpp::stop("link item '%s' of old_items has no namesake in new_items", unpaired);
  }
  return input;
}

// The forms of `forms` read, from item tables when it holds new_table, else from its columns.
FormsRead ReadForms(const Rcpp::List& forms) {
  if (forms.containsElementNamed("new_table")) return ReadTableForms(forms);
  FormsRead read;
  read.input = ColumnInputOf(forms);
  read.outcome.ok = true;
  return read;
}

// `forms` read again, which qz_link has read once already; stops on a problem.
FormsRead ReadFormsAgain(const Rcpp::List& forms) {
  FormsRead read = ReadForms(forms);
  for (const qz::InputProblem& problem : read.outcome.problems) {
    if (problem.severity == qz::InputProblem::Severity::error) {
      Rcpp::stop(qz::FormatProblem(problem.file, problem));
    }
  }
  return read;
}

// The LinkInput of `forms`, which qz_link has read once already; stops on a problem.
qz::LinkInput LinkInputOf(const Rcpp::List& forms) {
  return std::move(ReadFormsAgain(forms).input);
}

qz::Direction DirectionOf(const std::string& word) {
  qz::Direction direction = qz::Direction::symmetric;
  if (!qz::DirectionOfWord(word, direction)) Rcpp::stop("unknown direction '%s'", word);
  return direction;
}

qz::Settings SettingsOf(const Rcpp::List& options) {
  qz::Settings settings;
  settings.sdNm1 = Rcpp::as<bool>(options["sd_nm1"]);
  settings.D = Rcpp::as<double>(options["D"]);
  settings.haebaraDirection = DirectionOf(Rcpp::as<std::string>(options["direction"]));
  settings.stockingDirection = DirectionOf(Rcpp::as<std::string>(options["sl_direction"]));
  settings.classicPoints = Rcpp::as<bool>(options["classic_points"]);
  settings.quadraturePoints = Rcpp::as<std::int32_t>(options["quadrature"]);
  settings.perScaleWeights = Rcpp::as<bool>(options["per_scale_weights"]);
  return settings;
}

// --- from the structs to R ----------------------------------------------------------------------

Rcpp::List ItemColumns(const qz::ItemList& items) {
  Rcpp::CharacterVector names(items.size());
  Rcpp::NumericVector a(items.a().begin(), items.a().end()), b(items.b().begin(), items.b().end()),
      c(items.c().begin(), items.c().end());
  for (std::size_t i = 0; i < items.size(); ++i) names[i] = std::string(items.name(i));
  return Rcpp::List::create(Rcpp::Named("name") = names, Rcpp::Named("a") = a, Rcpp::Named("b") = b,
                            Rcpp::Named("c") = c);
}

// The items of a table: name, model word, a, b, c (0 where the model has none) and the steps
// b1 .. b(k-1) of each item (empty for a dichotomous one).
Rcpp::List TableItemColumns(const qz::ItemList& items) {
  Rcpp::CharacterVector names(items.size()), models(items.size());
  Rcpp::NumericVector a(items.size()), b(items.size()), c(items.size());
  Rcpp::List steps(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const qz::Item item = items[i];
    names[i] = item.name;
    models[i] = qz::ModelWord(item.model);
    a[i] = item.a;
    b[i] = item.b;
    c[i] = item.c;
    steps[i] = Rcpp::wrap(item.steps);
  }
  return Rcpp::List::create(Rcpp::Named("name") = names, Rcpp::Named("model") = models,
                            Rcpp::Named("a") = a, Rcpp::Named("b") = b, Rcpp::Named("c") = c,
                            Rcpp::Named("steps") = steps);
}

// The columns of a table that holds every parameter `items` have: item, model, a, b, c and
// b1 .. bK for the most steps K of an item.
qz::TableLayout FullLayoutOf(const qz::ItemList& items) {
  qz::TableLayout layout;
  layout.columns = {{"item", qz::ColumnUse::name, 0},
                    {"model", qz::ColumnUse::model, 0},
                    {"a", qz::ColumnUse::a, 0},
                    {"b", qz::ColumnUse::b, 0},
                    {"c", qz::ColumnUse::c, 0}};
  std::size_t steps = 0;
  for (const qz::Item& item : items) steps = std::max(steps, item.steps.size());
  for (std::size_t k = 1; k <= steps; ++k) {
    layout.columns.push_back(
        {"b" + std::to_string(k), qz::ColumnUse::step, static_cast<std::int32_t>(k)});
  }
  return layout;
}

// NULL for an absent section; weights NULL for a one-column one.
SEXP SectionColumns(const qz::AbilitySection& section) {
  if (!section.present) return R_NilValue;
  return Rcpp::List::create(Rcpp::Named("theta") = Rcpp::wrap(section.points.vector()),
                            Rcpp::Named("weight") = section.weighted()
                                                        ? Rcpp::wrap(section.weights.vector())
                                                        : R_NilValue);
}

Rcpp::List ProblemColumns(const std::vector<qz::InputProblem>& problems) {
  Rcpp::IntegerVector lines(problems.size());
  Rcpp::CharacterVector severities(problems.size()), messages(problems.size());
  for (std::size_t i = 0; i < problems.size(); ++i) {
    lines[i] = problems[i].line;
    severities[i] = problems[i].severity == qz::InputProblem::Severity::error ? "error" : "warning";
    messages[i] = problems[i].message;
  }
  return Rcpp::List::create(Rcpp::Named("line") = lines, Rcpp::Named("severity") = severities,
                            Rcpp::Named("message") = messages);
}

Rcpp::List PointColumns(const qz::PointSet& set) {
  return Rcpp::List::create(Rcpp::Named("theta") = Rcpp::wrap(set.points.vector()),
                            Rcpp::Named("weight") = Rcpp::wrap(set.weights.vector()));
}

// One column per field of MethodResult, one element per method in slot order.
Rcpp::List MethodColumns(const std::array<qz::MethodResult, qz::kMethodCount>& methods) {
  Rcpp::CharacterVector status(qz::kMethodCount), reason(qz::kMethodCount),
      points(qz::kMethodCount), direction(qz::kMethodCount);
  Rcpp::NumericVector slope(qz::kMethodCount), intercept(qz::kMethodCount),
      startSlope(qz::kMethodCount), startIntercept(qz::kMethodCount), criterion(qz::kMethodCount),
      gradientIntercept(qz::kMethodCount), gradientSlope(qz::kMethodCount);
  Rcpp::IntegerVector nPoints(qz::kMethodCount), iterations(qz::kMethodCount);
  Rcpp::List oldScale(qz::kMethodCount), newScale(qz::kMethodCount);
  for (int m = 0; m < qz::kMethodCount; ++m) {
    const qz::MethodResult& r = methods[m];
    status[m] = qz::StatusWord(r.status);
    reason[m] = r.reason;
    slope[m] = r.slope;
    intercept[m] = r.intercept;
    points[m] = qz::PointSourceWord(r.points);
    nPoints[m] = r.nPoints;
    direction[m] = qz::DirectionWord(r.direction);
    startSlope[m] = r.startSlope;
    startIntercept[m] = r.startIntercept;
    criterion[m] = r.criterion;
    gradientIntercept[m] = r.gradientIntercept;
    gradientSlope[m] = r.gradientSlope;
    iterations[m] = r.iterations;
    oldScale[m] = PointColumns(r.oldScale);
    newScale[m] = PointColumns(r.newScale);
  }
  return Rcpp::List::create(
      Rcpp::Named("status") = status, Rcpp::Named("reason") = reason, Rcpp::Named("slope") = slope,
      Rcpp::Named("intercept") = intercept, Rcpp::Named("points") = points,
      Rcpp::Named("n_points") = nPoints, Rcpp::Named("direction") = direction,
      Rcpp::Named("start_slope") = startSlope, Rcpp::Named("start_intercept") = startIntercept,
      Rcpp::Named("criterion") = criterion, Rcpp::Named("gradient_intercept") = gradientIntercept,
      Rcpp::Named("gradient_slope") = gradientSlope, Rcpp::Named("iterations") = iterations,
      Rcpp::Named("old_scale") = oldScale, Rcpp::Named("new_scale") = newScale);
}

Rcpp::List MomentColumns(const qz::Moments& moments) {
  return Rcpp::List::create(Rcpp::Named("mean") = Rcpp::wrap(moments.mean),
                            Rcpp::Named("sd") = Rcpp::wrap(moments.sd));
}

qz::Method MethodOf(const std::string& code) {
  qz::Method method = qz::Method::stockingLord;
  if (!qz::MethodOfCode(code, method)) Rcpp::stop("unknown method '%s'", code);
  return method;
}

// One element per (replicate, method), replicate-major: the replicate's 1-based left-out item,
// its name, and each method's status, reason, slope and intercept.
Rcpp::List ReplicateColumns(const std::vector<qz::JackknifeReplicate>& replicates) {
  const std::size_t n = replicates.size() * qz::kMethodCount;
  Rcpp::IntegerVector leftOut(n), method(n);
  Rcpp::CharacterVector item(n), status(n), reason(n);
  Rcpp::NumericVector slope(n), intercept(n);
  std::size_t k = 0;
  for (const qz::JackknifeReplicate& replicate : replicates) {
    for (int m = 0; m < qz::kMethodCount; ++m, ++k) {
      const qz::ReplicateFit& fit = replicate.fits[m];
      leftOut[k] = replicate.leftOut + 1;
      item[k] = replicate.itemName;
      method[k] = m + 1;
      status[k] = qz::StatusWord(fit.status);
      reason[k] = fit.reason;
      slope[k] = fit.slope;
      intercept[k] = fit.intercept;
    }
  }
  return Rcpp::List::create(Rcpp::Named("left_out") = leftOut, Rcpp::Named("item") = item,
                            Rcpp::Named("method") = method, Rcpp::Named("status") = status,
                            Rcpp::Named("reason") = reason, Rcpp::Named("slope") = slope,
                            Rcpp::Named("intercept") = intercept);
}

// One element per method in slot order.
Rcpp::List EstimateColumns(const std::array<qz::JackknifeEstimate, qz::kMethodCount>& estimates) {
  Rcpp::LogicalVector computed(qz::kMethodCount);
  Rcpp::CharacterVector reason(qz::kMethodCount);
  Rcpp::IntegerVector used(qz::kMethodCount), failed(qz::kMethodCount);
  Rcpp::NumericVector slopeMean(qz::kMethodCount), interceptMean(qz::kMethodCount),
      slopeSe(qz::kMethodCount), interceptSe(qz::kMethodCount);
  for (int m = 0; m < qz::kMethodCount; ++m) {
    const qz::JackknifeEstimate& e = estimates[m];
    computed[m] = e.computed;
    reason[m] = e.reason;
    used[m] = e.used;
    failed[m] = e.failed;
    slopeMean[m] = e.slopeMean;
    interceptMean[m] = e.interceptMean;
    slopeSe[m] = e.slopeSe;
    interceptSe[m] = e.interceptSe;
  }
  return Rcpp::List::create(
      Rcpp::Named("computed") = computed, Rcpp::Named("reason") = reason,
      Rcpp::Named("used") = used, Rcpp::Named("failed") = failed,
      Rcpp::Named("slope_mean") = slopeMean, Rcpp::Named("intercept_mean") = interceptMean,
      Rcpp::Named("slope_se") = slopeSe, Rcpp::Named("intercept_se") = interceptSe);
}

// One element per item of one drift round, the item's 1-based index among the link items first;
// carried_b is the mean of its carried b-type values (its b when dichotomous).
Rcpp::List DriftItemColumns(const std::vector<qz::ItemDrift>& items) {
  const std::size_t n = items.size();
  Rcpp::IntegerVector index(n), categories(n);
  Rcpp::CharacterVector name(n), model(n);
  Rcpp::NumericVector bDifference(n), bZ(n), logARatio(n), aZ(n), rmsd(n), carriedA(n), carriedB(n);
  Rcpp::LogicalVector flaggedB(n), flaggedA(n), flaggedRmsd(n), flagged(n);
  for (std::size_t i = 0; i < n; ++i) {
    const qz::ItemDrift& item = items[i];
    index[i] = item.index + 1;
    name[i] = item.name;
    model[i] = qz::ModelWord(item.model);
    categories[i] = item.categories;
    carriedA[i] = item.carried.a;
    carriedB[i] = item.carriedMeanB;
    bDifference[i] = item.bDifference;
    bZ[i] = item.bZ;
    logARatio[i] = item.logARatio;
    aZ[i] = item.aZ;
    rmsd[i] = item.rmsd;
    flaggedB[i] = item.flaggedB;
    flaggedA[i] = item.flaggedA;
    flaggedRmsd[i] = item.flaggedRmsd;
    flagged[i] = item.flagged();
  }
  return Rcpp::List::create(
      Rcpp::Named("index") = index, Rcpp::Named("name") = name, Rcpp::Named("model") = model,
      Rcpp::Named("categories") = categories, Rcpp::Named("carried_a") = carriedA,
      Rcpp::Named("carried_b") = carriedB, Rcpp::Named("b_difference") = bDifference,
      Rcpp::Named("b_z") = bZ, Rcpp::Named("log_a_ratio") = logARatio, Rcpp::Named("a_z") = aZ,
      Rcpp::Named("rmsd") = rmsd, Rcpp::Named("flagged_b") = flaggedB,
      Rcpp::Named("flagged_a") = flaggedA, Rcpp::Named("flagged_rmsd") = flaggedRmsd,
      Rcpp::Named("flagged") = flagged);
}

// One element per (method, start), Stocking-Lord's starts first: the method, the 1-based start,
// where it started, its status and reason, its solution and criterion, and how it compares with
// the classic start's.
Rcpp::List StartFitColumns(const std::array<qz::MethodStarts, 2>& methods) {
  std::size_t n = 0;
  for (const qz::MethodStarts& method : methods) n += method.fits.size();
  Rcpp::IntegerVector methodSlot(n), start(n);
  Rcpp::CharacterVector status(n), reason(n);
  Rcpp::NumericVector startSlope(n), startIntercept(n), slope(n), intercept(n), criterion(n);
  Rcpp::LogicalVector sameSolution(n), lowerCriterion(n);
  std::size_t k = 0;
  for (const qz::MethodStarts& method : methods) {
    for (std::size_t i = 0; i < method.fits.size(); ++i, ++k) {
      const qz::StartFit& fit = method.fits[i];
      methodSlot[k] = static_cast<int>(method.method) + 1;
      start[k] = static_cast<int>(i) + 1;
      startSlope[k] = fit.start.slope;
      startIntercept[k] = fit.start.intercept;
      status[k] = qz::StatusWord(fit.status);
      reason[k] = fit.reason;
      slope[k] = fit.slope;
      intercept[k] = fit.intercept;
      criterion[k] = fit.criterion;
      sameSolution[k] = fit.sameSolution;
      lowerCriterion[k] = fit.lowerCriterion;
    }
  }
  return Rcpp::List::create(
      Rcpp::Named("method") = methodSlot, Rcpp::Named("start") = start,
      Rcpp::Named("start_slope") = startSlope, Rcpp::Named("start_intercept") = startIntercept,
      Rcpp::Named("status") = status, Rcpp::Named("reason") = reason, Rcpp::Named("slope") = slope,
      Rcpp::Named("intercept") = intercept, Rcpp::Named("criterion") = criterion,
      Rcpp::Named("same_solution") = sameSolution, Rcpp::Named("lower_criterion") = lowerCriterion);
}

// One element per characteristic-curve method, Stocking-Lord first; lowest_start is 1-based, 0
// when no start went below the classic criterion.
Rcpp::List StartSummaryColumns(const std::array<qz::MethodStarts, 2>& methods) {
  Rcpp::IntegerVector methodSlot(2), failed(2), lowestStart(2);
  Rcpp::LogicalVector checked(2), allAgree(2), warns(2);
  Rcpp::NumericVector classicCriterion(2), lowestCriterion(2);
  for (std::size_t m = 0; m < methods.size(); ++m) {
    const qz::MethodStarts& method = methods[m];
    methodSlot[m] = static_cast<int>(method.method) + 1;
    checked[m] = method.checked;
    allAgree[m] = method.allAgree;
    failed[m] = method.failedStarts;
    classicCriterion[m] = method.classicCriterion;
    lowestCriterion[m] = method.lowestCriterion;
    lowestStart[m] = method.lowestStart + 1;
    warns[m] = method.warns();
  }
  return Rcpp::List::create(Rcpp::Named("method") = methodSlot, Rcpp::Named("checked") = checked,
                            Rcpp::Named("all_agree") = allAgree, Rcpp::Named("failed") = failed,
                            Rcpp::Named("classic_criterion") = classicCriterion,
                            Rcpp::Named("lowest_criterion") = lowestCriterion,
                            Rcpp::Named("lowest_start") = lowestStart,
                            Rcpp::Named("warns") = warns);
}

// One element per new-form score; theta NA outside the curve rule.
Rcpp::List ConversionColumns(const std::vector<qz::EquatingRow>& rows) {
  const std::size_t n = rows.size();
  Rcpp::IntegerVector score(n), trueRounded(n), observedRounded(n);
  Rcpp::CharacterVector rule(n);
  Rcpp::NumericVector theta(n), trueScore(n), observedScore(n);
  for (std::size_t i = 0; i < n; ++i) {
    const qz::EquatingRow& row = rows[i];
    score[i] = row.score;
    rule[i] = qz::TrueScoreRuleWord(row.rule);
    theta[i] = row.theta ? *row.theta : NA_REAL;
    trueScore[i] = row.trueScore;
    trueRounded[i] = row.trueScoreRounded;
    observedScore[i] = row.observedScore;
    observedRounded[i] = row.observedScoreRounded;
  }
  return Rcpp::List::create(Rcpp::Named("score") = score, Rcpp::Named("rule") = rule,
                            Rcpp::Named("theta") = theta, Rcpp::Named("true_score") = trueScore,
                            Rcpp::Named("true_score_rounded") = trueRounded,
                            Rcpp::Named("observed_score") = observedScore,
                            Rcpp::Named("observed_score_rounded") = observedRounded);
}

Rcpp::List GroupColumns(const qz::EquatingGroup& group) {
  return Rcpp::List::create(Rcpp::Named("points") = qz::PointSourceWord(group.source),
                            Rcpp::Named("n_points") = group.nPoints);
}

// One element per model and category count of the common items, in the result's order.
Rcpp::List ModelCountColumns(const std::vector<qz::ModelCount>& models) {
  Rcpp::CharacterVector model(models.size());
  Rcpp::IntegerVector categories(models.size()), count(models.size());
  for (std::size_t i = 0; i < models.size(); ++i) {
    model[i] = qz::ModelWord(models[i].model);
    categories[i] = models[i].categories;
    count[i] = models[i].count;
  }
  return Rcpp::List::create(Rcpp::Named("model") = model, Rcpp::Named("categories") = categories,
                            Rcpp::Named("count") = count);
}

Rcpp::List LinkResultColumns(const qz::LinkResult& result) {
  return Rcpp::List::create(Rcpp::Named("n_common") = result.nCommon,
                            Rcpp::Named("common_models") = ModelCountColumns(result.commonModels),
                            Rcpp::Named("new_form") = MomentColumns(result.newForm),
                            Rcpp::Named("old_form") = MomentColumns(result.oldForm),
                            Rcpp::Named("methods") = MethodColumns(result.methods),
                            Rcpp::Named("warnings") = ProblemColumns(result.warnings));
}

// The link request of `options` with nothing else asked.
qz::LinkRequest LinkRequestOf(const Rcpp::List& options) {
  qz::LinkRequest request;
  request.settings = SettingsOf(options);
  return request;
}

// The link job of `forms` with `options` and what `request` adds, on `jobs` threads.
qz::LinkJob LinkJobOf(const Rcpp::List& forms, const qz::LinkRequest& request, int jobs) {
  return qz::RunLinkJob(LinkInputOf(forms), request, jobs);
}

}  // namespace

// Reads the sectioned input file at `path`. Returns ok, the problems found (errors and warnings,
// with their lines; a file that cannot be opened is an error of line 0) and, when ok, the items
// and ability sections.
// [[Rcpp::export(.qz_read_input)]]
Rcpp::List ReadInputGlue(const std::string& path) {
  qz::LinkInput input;
  const qz::ReadOutcome outcome = qz::ReadLinkInputFile(path, input);
  Rcpp::List result = Rcpp::List::create(
      Rcpp::Named("ok") = outcome.ok, Rcpp::Named("problems") = ProblemColumns(outcome.problems));
  if (!outcome.ok) return result;
  result["new_items"] = ItemColumns(input.newItems);
  result["old_items"] = ItemColumns(input.linkItems);
  result["theta_new"] = SectionColumns(input.newThetas);
  result["theta_old"] = SectionColumns(input.oldThetas);
  return result;
}

// Reads one form's file `path` (an item table, or the format `format` names when it is not NULL:
// see FormFile.h), the models it does not name from the model map file `modelMapPath` when it is
// not NULL, its slopes from `sourceD` (NULL: the format's default) put on `D`. Returns ok, the
// problems of both files (see NamedProblemColumns; a file that cannot be opened is an error of
// line 0) and, when ok, the items (see TableItemColumns) and what the reading assumed (format,
// source_D, polytomous_source_D, source_D_given, assumptions).
// [[Rcpp::export(.qz_read_items)]]
Rcpp::List ReadItemsGlue(const std::string& path,
                         const Rcpp::Nullable<Rcpp::CharacterVector>& modelMapPath,
                         const Rcpp::Nullable<Rcpp::CharacterVector>& format,
                         const Rcpp::Nullable<Rcpp::NumericVector>& sourceD, double D) {
  qz::ModelMap map;
  qz::FormOptions options;
  options.runD = D;
  std::vector<qz::InputProblem> problems;
  const auto collect = [&problems](const std::string& file,
                                   const std::vector<qz::InputProblem>& found) {
    for (qz::InputProblem problem : found) {
      problem.file = file;
      problems.push_back(problem);
    }
  };
  if (format.isNotNull()) {
    qz::FormFormat value = qz::FormFormat::table;
    qz::FormFormatOfWord(Rcpp::as<std::string>(format.get()), value);
    options.format = value;
  }
  if (sourceD.isNotNull()) options.sourceD = Rcpp::as<double>(sourceD.get());
  if (modelMapPath.isNotNull()) {
    map = qz::ReadModelMapFile(Rcpp::as<std::string>(modelMapPath.get()));
    collect(map.file, map.problems);
    options.modelMap = &map;
  }
  const qz::FormRead read =
      map.ok || modelMapPath.isNull() ? qz::ReadFormFile(path, options) : qz::FormRead{};
  collect(path, read.table.problems);
  Rcpp::List result =
      Rcpp::List::create(Rcpp::Named("ok") = read.table.ok,
                         Rcpp::Named("problems") = NamedProblemColumns(problems, {}));
  if (!read.table.ok) return result;
  result["items"] = TableItemColumns(read.table.items);
  const qz::FormSource& source = read.source;
  result["source"] =
      Rcpp::List::create(Rcpp::Named("format") = qz::FormFormatWord(source.format),
                         Rcpp::Named("source_D") = source.sourceD,
                         Rcpp::Named("polytomous_source_D") = source.polytomousSourceD,
                         Rcpp::Named("source_D_given") = source.sourceDGiven,
                         Rcpp::Named("assumptions") = Rcpp::wrap(source.assumptions));
  return result;
}

// Links the new form's items to the old form's link items, matched by name, on `jobs` threads.
// `forms` holds either the columns new_name, new_a, new_b, new_c, old_name, old_a, old_b, old_c
// and the ability sections theta_new, weight_new, theta_old, weight_old (NULL when absent), or
// the item tables new_table and old_table, the table of common items anchor_table and the tables
// of points theta_new_table and theta_old_table (NULL when absent; see TableTextOf); `options` the
// settings. Returns ok and the problems of the tables (see NamedProblemColumns), and when ok the
// link (see LinkResultColumns), every new-form item (see TableItemColumns) and the names of the
// common items on the old form.
// [[Rcpp::export(.qz_link_forms)]]
Rcpp::List LinkFormsGlue(const Rcpp::List& forms, const Rcpp::List& options, int jobs) {
  const FormsRead read = ReadForms(forms);
  const Rcpp::List problems = NamedProblemColumns(read.outcome.problems, read.rows);
  if (!read.outcome.ok) {
    return Rcpp::List::create(Rcpp::Named("ok") = false, Rcpp::Named("problems") = problems);
  }
  Rcpp::CharacterVector commonNames(read.input.linkItems.size());
  for (std::size_t i = 0; i < read.input.linkItems.size(); ++i) {
    commonNames[i] = read.input.linkItems[i].name;
  }
  const qz::LinkResult link = qz::RunLinkJob(read.input, LinkRequestOf(options), jobs).link;
  // The run's own warnings, after the input's (which `problems` gives already).
  Rcpp::CharacterVector runWarnings;
  for (std::size_t k = read.input.warnings.size(); k < link.warnings.size(); ++k) {
    runWarnings.push_back(link.warnings[k].message);
  }
  return Rcpp::List::create(Rcpp::Named("ok") = true, Rcpp::Named("problems") = problems,
                            Rcpp::Named("link") = LinkResultColumns(link),
                            Rcpp::Named("run_warnings") = runWarnings,
                            Rcpp::Named("new_items") = TableItemColumns(read.input.newItems),
                            Rcpp::Named("common_names") = commonNames);
}

// The items carried to the old scale by theta_old = slope * theta_new + intercept.
// [[Rcpp::export(.qz_transform_items)]]
Rcpp::List TransformItemsGlue(const Rcpp::CharacterVector& names, const Rcpp::NumericVector& a,
                              const Rcpp::NumericVector& b, const Rcpp::NumericVector& c,
                              double slope, double intercept) {
  return ItemColumns(qz::TransformItems(ItemsOf(names, a, b, c), slope, intercept));
}

// The items of the item table `table` (see TableTextOf) carried to the old scale by theta_old =
// slope * theta_new + intercept, with the models qzlink --items-out writes them with (a 1PL or
// PCM item whose a is no longer 1 becomes 2PL or GPCM). Returns ok, the table's problems (see
// NamedProblemColumns, under the name "items") and, when ok, the carried items (see
// TableItemColumns).
// [[Rcpp::export(.qz_transform_table)]]
Rcpp::List TransformTableGlue(const Rcpp::List& table, double slope, double intercept) {
  RowLines rows;
  const qz::ItemTable read = ReadTableOf(table, "items", rows);
  std::vector<qz::InputProblem> problems = read.problems;
  for (qz::InputProblem& problem : problems) problem.file = read.file;
  Rcpp::List result = Rcpp::List::create(
      Rcpp::Named("ok") = read.ok, Rcpp::Named("problems") = NamedProblemColumns(problems, rows));
  if (!read.ok) return result;
  const qz::ItemList carried = qz::TransformItems(read.items, slope, intercept);
  const qz::WrittenTable written = qz::WriteItemTable(carried, FullLayoutOf(carried));
  if (!written.ok) Rcpp::stop(written.error);
  result["items"] = TableItemColumns(qz::ReadItemTableText(written.text, "items").items);
  return result;
}

// The delete-one-item jackknife of the link of `forms` with `options` (see LinkFormsGlue), on
// `jobs` threads.
// [[Rcpp::export(.qz_jackknife)]]
Rcpp::List JackknifeGlue(const Rcpp::List& forms, const Rcpp::List& options, int jobs) {
  qz::LinkRequest request = LinkRequestOf(options);
  request.diagnostics.jackknife = true;
  const qz::JackknifeResult result = *LinkJobOf(forms, request, jobs).diagnostics.jackknife;
  return Rcpp::List::create(Rcpp::Named("available") = result.available,
                            Rcpp::Named("reason") = result.reason,
                            Rcpp::Named("replicates") = ReplicateColumns(result.replicates),
                            Rcpp::Named("estimates") = EstimateColumns(result.estimates));
}

// The drift screen of the link of `forms` by `method` (a method code), with the limits of |z| and
// of the RMSD, re-linked without the flagged items when `dropFlagged`, on `jobs` threads.
// [[Rcpp::export(.qz_drift)]]
Rcpp::List DriftGlue(const Rcpp::List& forms, const Rcpp::List& options, const std::string& method,
                     double zLimit, double rmsdLimit, bool dropFlagged, int jobs) {
  qz::LinkRequest request = LinkRequestOf(options);
  qz::DriftOptions& drift = request.diagnostics.drift.emplace();
  drift.method = MethodOf(method);
  drift.zLimit = zLimit;
  drift.rmsdLimit = rmsdLimit;
  drift.dropFlagged = dropFlagged;
  const qz::DriftResult result = *LinkJobOf(forms, request, jobs).diagnostics.drift;
  Rcpp::List rounds(result.rounds.size());
  for (std::size_t r = 0; r < result.rounds.size(); ++r) {
    const qz::DriftRound& round = result.rounds[r];
    rounds[r] = Rcpp::List::create(Rcpp::Named("link") = LinkResultColumns(round.link),
                                   Rcpp::Named("items") = DriftItemColumns(round.items),
                                   Rcpp::Named("rmsd_points") = PointColumns(round.rmsdPoints));
  }
  Rcpp::IntegerVector dropped(result.dropped.size());
  for (std::size_t i = 0; i < result.dropped.size(); ++i) dropped[i] = result.dropped[i] + 1;
  return Rcpp::List::create(Rcpp::Named("ran") = result.ran, Rcpp::Named("reason") = result.reason,
                            Rcpp::Named("rounds") = rounds, Rcpp::Named("dropped") = dropped);
}

// The multi-start check of the link of `forms` with `options`: Stocking-Lord and Haebara refitted
// from `count` further starting points each, on `jobs` threads.
// [[Rcpp::export(.qz_starts)]]
Rcpp::List StartsGlue(const Rcpp::List& forms, const Rcpp::List& options, int count, int jobs) {
  qz::LinkRequest request = LinkRequestOf(options);
  request.diagnostics.starts = count;
  const qz::MultiStartResult result = *LinkJobOf(forms, request, jobs).diagnostics.starts;
  return Rcpp::List::create(Rcpp::Named("methods") = StartSummaryColumns(result.methods),
                            Rcpp::Named("fits") = StartFitColumns(result.methods));
}

// Equates the new form of `forms` to the old form (the file `oldFormPath` when it is not NULL,
// else the columns of `oldItems`, else, for forms read from item tables, the whole old table) with
// the coefficients of `method` in the link of `forms` with `options`: true-score and/or
// observed-score equating, the new group's share of the synthetic population `syntheticWeight`, on
// `jobs` threads. Returns ok and, when not ok, the error (empty when the old form could not be
// read); the old form's problems (errors and warnings) with their lines.
// [[Rcpp::export(.qz_equate)]]
Rcpp::List EquateGlue(const Rcpp::List& forms, const Rcpp::List& options,
                      const Rcpp::Nullable<Rcpp::CharacterVector>& oldFormPath,
                      const Rcpp::List& oldItems, const std::string& method, bool trueScore,
                      bool observedScore, double syntheticWeight, int jobs) {
  qz::EquateRequest request;
  request.settings = SettingsOf(options);
  request.equating.trueScore = trueScore;
  request.equating.observedScore = observedScore;
  request.equating.syntheticWeight = syntheticWeight;
  request.method = MethodOf(method);
  FormsRead read = ReadFormsAgain(forms);
  if (oldFormPath.isNotNull()) {
    request.oldForm.name = Rcpp::as<std::string>(oldFormPath.get());
  } else if (oldItems.size() == 0) {
    // Forms read from item tables: the old table is the whole old form.
    request.oldForm.name = "old_items";
    request.oldForm.items = std::move(read.oldTable);
  } else if (oldItems.containsElementNamed("table")) {
    // An old form of several models, read as qz_link reads a table.
    const qz::ItemTable table = ReadTableOf(oldItems["table"], "old_form", read.rows);
    if (!table.ok) {
      std::vector<qz::InputProblem> problems = table.problems;
      for (qz::InputProblem& problem : problems) problem.file = "old_form";
      return Rcpp::List::create(
          Rcpp::Named("ok") = false, Rcpp::Named("error") = "",
          Rcpp::Named("problems") = ProblemColumns({}),
          Rcpp::Named("table_problems") = NamedProblemColumns(problems, read.rows));
    }
    request.oldForm.name = "old_form";
    request.oldForm.items = table.items;
  } else {
    request.oldForm.name = "old_form";
    request.oldForm.items = ItemsOf(oldItems["name"], oldItems["a"], oldItems["b"], oldItems["c"]);
  }
  const qz::EquateJob job = qz::RunEquateJob(read.input, request, jobs);
  if (!job.equated()) {
    return Rcpp::List::create(Rcpp::Named("ok") = false, Rcpp::Named("error") = job.stop.message,
                              Rcpp::Named("problems") = ProblemColumns(job.oldFormProblems));
  }
  const qz::EquatingResult& result = job.result;
  return Rcpp::List::create(
      Rcpp::Named("ok") = true, Rcpp::Named("problems") = ProblemColumns(job.oldFormProblems),
      Rcpp::Named("slope") = result.slope, Rcpp::Named("intercept") = result.intercept,
      Rcpp::Named("n_new") = result.nNew, Rcpp::Named("n_old") = result.nOld,
      Rcpp::Named("new_group") = GroupColumns(result.newGroup),
      Rcpp::Named("old_group") = GroupColumns(result.oldGroup),
      Rcpp::Named("conversion") = ConversionColumns(result.rows),
      Rcpp::Named("new_distribution") = Rcpp::wrap(result.newDistribution),
      Rcpp::Named("old_distribution") = Rcpp::wrap(result.oldDistribution));
}
