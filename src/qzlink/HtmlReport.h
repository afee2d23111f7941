// The HTML report writer: one self-contained page (inline CSS and SVG, nothing fetched, readable
// offline and printable) with the input and settings, the coefficients of the four methods (with
// jackknife standard errors when computed), the test characteristic curves of both forms on the
// old scale, and, when computed, the drift screen (old b against carried new b, the drift table,
// the coefficients before and after re-linking), the multi-start check and, for --equate, the
// score conversion (the equating functions against the identity, both forms' score distributions
// in the synthetic population, the conversion table). Every name from the input is escaped, so it
// shows as text.
//
// The page's parts carry ids a reader (or a test) can find: table#coefficients, svg#tcc-plot
// (one path.curve per curve), svg#drift-plot (one circle.point per item, .flagged when flagged),
// table#drift-table, table#starts-table, svg#equating-plot (path.curve.true-score,
// path.curve.observed-score, line.identity), svg#distribution-plot (path.curve.new-form and
// path.curve.old-form, one circle.point per score of each), table#conversion-table.
//
// Module state: none.
#ifndef QZ_QZLINK_HTMLREPORT_H
#define QZ_QZLINK_HTMLREPORT_H

#include <string>

#include "link/CurvePlots.h"
#include "link/LinkModel.h"
#include "link/diagnostics/Diagnostics.h"
#include "link/equating/EquatingModel.h"

namespace qz {

// What one report shows; every pointer is set. The diagnostics show as far as they ran.
struct HtmlReportContent {
  const LinkInput* input = nullptr;
  const LinkResult* link = nullptr;
  const TestCurvePlot* curves = nullptr;
  const DiagnosticsResult* diagnostics = nullptr;
  const EquatingResult* equating = nullptr;  // --equate: the score conversion; null otherwise
};

// `text` with &, <, >, " and ' replaced by their character references.
std::string EscapeHtml(const std::string& text);

// The whole page.
std::string RenderHtmlReport(const HtmlReportContent& content);

}  // namespace qz

#endif  // QZ_QZLINK_HTMLREPORT_H
