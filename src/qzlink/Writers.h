// The writers of a linking result, one per output format. Each formats a computed LinkResult into
// text and computes nothing; the command writes the text to its output.
//
// Module state: none.
#ifndef QZ_QZLINK_WRITERS_H
#define QZ_QZLINK_WRITERS_H

#include <string>
#include <vector>

#include "link/LinkModel.h"
#include "link/diagnostics/Diagnostics.h"
#include "link/equating/EquatingModel.h"

namespace qz {

enum class ReportFormat { text, json, csv, html };

// What one run shows: a link with its diagnostics, or (equating set) the score conversion of an
// equating run, whose link and diagnostics the HTML report shows beside it. Every pointer but
// `equating` is set.
struct Report {
  const LinkInput* input = nullptr;
  const LinkResult* link = nullptr;
  const DiagnosticsResult* diagnostics = nullptr;
  const EquatingResult* equating = nullptr;
};

// The whole of `report` in `format`.
std::string FormatReport(const Report& report, ReportFormat format);

// A readable table for a person: the settings, the moments of both forms and one line per method.
std::string FormatText(const LinkResult& result);

// One JSON object: input, version, settings, common items, moments, every method, the input's
// warnings, and notes naming each number that is not finite (written as null). Numbers are
// written with the shortest text that reads back to the same double.
std::string FormatJson(const LinkResult& result);
// The same with the diagnostics under "diagnostics" (DiagnosticsWriters.h), when any ran.
std::string FormatJson(const LinkResult& result, const DiagnosticsResult& diagnostics);

// A header row and one row per method in slot order; numbers with 17 significant digits, not
// finite ones as nan, inf and -inf; fields that do not apply to a method empty.
std::string FormatCsv(const LinkResult& result);
// The same with the diagnostics' columns in the method table and the drift table after it
// (DiagnosticsWriters.h).
std::string FormatCsv(const LinkResult& result, const DiagnosticsResult& diagnostics);

// The items as a "$Item_Parameters" section: one row per item, its name then a, b and c with 17
// significant digits, so the reader gets the same doubles back. A name that begins with '$' is
// indented by a blank, since a row that begins with '$' would be read as a header.
std::string ItemParametersSection(const std::vector<Item>& items);

}  // namespace qz

#endif  // QZ_QZLINK_WRITERS_H
