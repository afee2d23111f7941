// The diagnostics' parts of the text, JSON and CSV outputs: jackknife standard errors, the drift
// screen with its re-linking, and the multi-start check. Each formats a computed
// DiagnosticsResult and computes nothing.
//
// Module state: none.
#ifndef QZ_QZLINK_DIAGNOSTICSWRITERS_H
#define QZ_QZLINK_DIAGNOSTICSWRITERS_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "link/diagnostics/Diagnostics.h"
#include "qzlink/JsonNumbers.h"

namespace qz {

// The warning of a multi-start check that found a lower criterion or a failed start, naming the
// method; empty otherwise.
std::string StartsWarning(const MethodStarts& starts);

// What the user must hear of in every format, for standard error: the jackknife that could not
// run, each failed replicate fit, why the drift screen did not run or stopped early, and the
// multi-start warnings.
std::vector<std::string> DiagnosticsWarnings(const DiagnosticsResult& diagnostics);

// Text sections that follow the plain run's; empty when nothing was asked.
std::string FormatDiagnosticsText(const DiagnosticsResult& diagnostics);

// {"jackknife": ..., "drift": ..., "starts": ...} (keys in that order), each present when that
// diagnostic ran.
nlohmann::ordered_json DiagnosticsJson(const DiagnosticsResult& diagnostics, NumberWriter& numbers);

// The method table's extra CSV columns: their header names (each after a comma) and one method's
// fields; empty when neither the jackknife nor the multi-start check ran. The jackknife's columns
// are the two SEs (empty when not computed) and the replicates used and failed.
std::string CsvDiagnosticsHeader(const DiagnosticsResult& diagnostics);
std::string CsvDiagnosticsFields(const DiagnosticsResult& diagnostics, Method method);

// The drift table that follows the method table after one empty line: a header and one row per
// item per screening round; empty without a drift screen.
std::string CsvDriftTable(const DiagnosticsResult& diagnostics);

}  // namespace qz

#endif  // QZ_QZLINK_DIAGNOSTICSWRITERS_H
