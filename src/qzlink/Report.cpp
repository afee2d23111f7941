// The writer of each format for a whole run: a link's parts, or an equating's.
#include "link/CurvePlots.h"
#include "qzlink/DiagnosticsWriters.h"
#include "qzlink/EquatingCsvWriter.h"
#include "qzlink/EquatingJsonWriter.h"
#include "qzlink/EquatingTextWriter.h"
#include "qzlink/HtmlReport.h"
#include "qzlink/Writers.h"

namespace qz {
namespace {

// The content holds pointers, including one to the local curves, so the page must be rendered
// before this function returns. Input and link are dereferenced here even for an equating run.
std::string HtmlPage(const Report& report) {
  const TestCurvePlot curves = TestCurvesOnOldScale(*report.input, *report.link);
  HtmlReportContent content;
  content.input = report.input;
  content.link = report.link;
  content.curves = &curves;
  content.diagnostics = report.diagnostics;
  content.equating = report.equating;
  return RenderHtmlReport(content);
}

}  // namespace

// An equating result takes precedence in the JSON, CSV and text forms, and link and diagnostics
// are then not dereferenced; without one, both must be set. Text leaves the switch to reach the
// final return.
std::string FormatReport(const Report& report, ReportFormat format) {
  const EquatingResult* equating = report.equating;
  switch (format) {
    case ReportFormat::json:
      return equating ? EquatingJson(*equating) : FormatJson(*report.link, *report.diagnostics);
    case ReportFormat::csv:
      return equating ? EquatingCsv(*equating) : FormatCsv(*report.link, *report.diagnostics);
    case ReportFormat::html:
      return HtmlPage(report);
    case ReportFormat::text:
      break;
  }
  return equating ? EquatingText(*equating)
                  : FormatText(*report.link) + FormatDiagnosticsText(*report.diagnostics);
}

}  // namespace qz
