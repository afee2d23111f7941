// The writers of a run, one per output format (text, JSON, CSV, HTML), each covering the whole
// report: a link with its diagnostics, or an equating run. A writer formats computed results into
// text and computes nothing; the command writes the text to its output. Also the warnings the
// command repeats on standard error and the items file of --items-out.
//
// Module state: none.
#ifndef QZ_QZLINK_WRITERS_H
#define QZ_QZLINK_WRITERS_H

#include <string>
#include <vector>

#include "link/CurvePlots.h"
#include "link/LinkModel.h"
#include "link/diagnostics/Diagnostics.h"
#include "link/equating/EquatingModel.h"

namespace qz {

enum class ReportFormat { text, json, csv, html };

// What one run shows: a link with its diagnostics, or (equating set) the score conversion of an
// equating run, whose link and diagnostics the HTML report shows beside it. Every pointer but
// `equating` and `curves` is set; the text, JSON and CSV of an equating run read `equating` alone.
struct Report {
  const LinkInput* input = nullptr;
  const LinkResult* link = nullptr;
  const DiagnosticsResult* diagnostics = nullptr;
  const EquatingResult* equating = nullptr;
  const TestCurvePlot* curves = nullptr;  // what the HTML report plots; null: no curve section
};

// For a person. A link: the settings, the moments of both forms, one line per method, then a
// section per diagnostic that ran. An equating run: what was equated and how, the conversion
// table with its columns aligned (one row per new-form score) and a legend of the rules.
std::string TextReport(const Report& report);

// One JSON document, indented, ending with a line feed; numbers in the shortest text that reads
// back to the same double. A link: input, version, settings, common items, moments, every method,
// the input's warnings, the diagnostics under "diagnostics" when any ran, and notes naming each
// number that is not finite (written as null). An equating run: the settings, the coefficients,
// the conversion table (one object per new-form score, "theta" null where the rule is not
// "curve") and both forms' score distributions; members of a method that did not run are absent.
std::string JsonReport(const Report& report);

// Lines ended by a line feed; numbers with 17 significant digits, not-finite ones as nan, inf and
// -inf. Each text is one table with one header, as a CSV file holds. A link: a header row and one
// row per method in slot order (fields that do not apply empty), the jackknife's and the
// multi-start check's columns when they ran. An equating run: a header, then one line per score
// from 0 to the larger form's item count, with the conversion of a new-form score and, for
// observed-score equating, the score's probability on each form.
std::string CsvReport(const Report& report);

// The drift screen's table, for a file of its own: a header, then one row per item per screening
// round; empty when the screen was not asked for.
std::string CsvDriftReport(const Report& report);

// The settings of the link (of an equating: the link its coefficients came from, with its method,
// coefficients and points), for a file of its own: a header `setting,value`, then one row per
// setting under the JSON document's keys.
std::string CsvSettingsReport(const Report& report);

// The warnings of the run (the input's and the point rules'; an equating's too), for a file of
// its own: a header `file,line,message`, then one row per warning (file empty for a sectioned
// input, line 0 for the file as a whole); only the header when there is none.
std::string CsvWarningsReport(const Report& report);

// What reading each form assumed, for a file of its own: a header, then one row per form (form,
// file, format, source_D, polytomous_source_D, source_D_given, assumptions joined by "; ").
std::string CsvFormsReport(const Report& report);

// One self-contained page (inline CSS and SVG, nothing fetched, readable offline and printable)
// with the input and settings, the coefficients of the four methods (with jackknife standard
// errors when computed), the test characteristic curves of both forms on the old scale, and,
// when computed, the drift screen (old b against carried new b, the drift table, the coefficients
// before and after re-linking), the multi-start check and, for --equate, the score conversion
// (the equating functions against the identity, both forms' score distributions in the synthetic
// population, the conversion table). Every name from the input is escaped, so it shows as text.
//
// The page's parts carry ids a reader (or a test) can find: table#coefficients, svg#tcc-plot
// (one path.curve per curve), svg#drift-plot (one circle.point per item, .flagged when flagged),
// table#drift-table, table#starts-table, svg#equating-plot (path.curve.true-score,
// path.curve.observed-score, line.identity), svg#distribution-plot (path.curve.new-form and
// path.curve.old-form, one circle.point per score of each), table#conversion-table.
std::string HtmlReport(const Report& report);

// The whole of `report` in `format`.
inline std::string FormatReport(const Report& report, ReportFormat format) {
  switch (format) {
    case ReportFormat::json:
      return JsonReport(report);
    case ReportFormat::csv:
      return CsvReport(report);
    case ReportFormat::html:
      return HtmlReport(report);
    case ReportFormat::text:
      break;
  }
  return TextReport(report);
}

// The warning of a multi-start check that found a lower criterion or a failed start, naming the
// method; empty otherwise. The text and HTML reports show it too.
std::string StartsWarning(const MethodStarts& starts);

// What the user must hear of in every format, for standard error: the jackknife that could not
// run, each failed replicate fit, why the drift screen did not run or stopped early, and the
// multi-start warnings.
std::vector<std::string> DiagnosticsWarnings(const DiagnosticsResult& diagnostics);

// The items as a "$Item_Parameters" section: one row per item, its name then a, b and c with 17
// significant digits, so the reader gets the same doubles back. A name that begins with '$' is
// indented by a blank, since a row that begins with '$' would be read as a header.
std::string ItemParametersSection(const ItemList& items);

}  // namespace qz

#endif  // QZ_QZLINK_WRITERS_H
