// The qzlink command line: every option declared once, next to its help, with CLI11, parsed into
// CommandOptions. --help's text is the reference the README quotes.
//
// Module state: none.
#ifndef QZ_QZLINK_OPTIONS_H
#define QZ_QZLINK_OPTIONS_H

#include <optional>
#include <ostream>
#include <string>

#include "link/Jobs.h"
#include "link/LinkModel.h"
#include "link/ParallelRunner.h"
#include "link/diagnostics/Diagnostics.h"
#include "link/equating/EquatingModel.h"
#include "link/input/TableInput.h"
#include "qzlink/Writers.h"

namespace qz {

// Exit statuses of qzlink.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the input, a fit or an output failed
constexpr int kExitUsage = 2;    // the command line, or a transform by a method that did not run

// The line after a message on a misuse of the command line.
constexpr char kUsageHint[] = "Run with --help for more information.";

// Bounds of --quadrature: the default quadrature needs two points to span [-4, 4].
constexpr int kMinQuadraturePoints = 2;
constexpr int kMaxQuadraturePoints = 100000;
// Bounds of --starts and --jobs.
constexpr int kMaxStarts = 10000;
constexpr int kMaxJobs = 1024;

// --equate and its companions: a score conversion from the new form to the old.
struct EquatingRequest {
  EquatingSettings settings;             // which equatings, the synthetic weight
  std::string oldForm;                   // --old-form: the old form's file, or "-"
  Method method = Method::stockingLord;  // --method: whose coefficients carry the new form
};

// --convert and its companions: one form's file written as an item table.
struct ConvertRequest {
  std::string file;                  // --convert: the form's file, or "-"
  std::optional<FormFormat> format;  // --from; none: by the file's name
  std::optional<double> sourceD;     // --source-D; none: the format's default
};

struct CommandOptions {
  std::string input;  // a file, or "-" for standard input; empty for item tables
  TableFiles tables;  // --new, --old and their companions: the forms as item tables
  ReportFormat format = ReportFormat::text;
  std::string output;               // empty: standard output
  Settings settings;                // the engine's options, from --sd, --D, --direction, ...
  std::optional<Method> transform;  // --transform: the method whose coefficients carry the items
  std::string itemsOut;             // --items-out: where the carried items go
  bool check = false;               // --check: validate the input only
  // --jackknife, --drift (with --drift-z, --drift-rmsd, --drop-flagged), --starts
  DiagnosticsRequest diagnostics;
  std::int32_t jobs = HardwareThreads();    // --jobs: threads for every fit and refit
  std::string html;                         // --html: where the HTML report goes; empty: none
  std::optional<EquatingRequest> equating;  // --equate: convert the scores instead of linking only
  std::optional<ConvertRequest> convert;    // --convert: write one form as an item table only

  // True when the forms come as item tables (--new, --old) rather than as INPUT.
  bool fromTables() const { return !tables.newTable.empty(); }
};

// Parses the command line into `options`. Returns -1 when the command is to run; otherwise the
// exit status, after --help or --version was printed on `out` (0), or an error in the options
// with a usage hint on `err` (kExitUsage).
int ParseOptions(int argc, const char* const argv[], CommandOptions& options, std::ostream& out,
                 std::ostream& err);

// The file the drift screen's CSV table goes to: -o's name with .drift before its .csv (or
// .drift.csv after it); empty unless the options ask for the screen in CSV.
std::string DriftTableFile(const CommandOptions& options);

// The file a CSV run's table `part` goes to beside -o's: -o's name with .PART before its .csv (or
// .PART.csv after it); empty unless the results go to a CSV file.
std::string CsvSideFile(const CommandOptions& options, const std::string& part);

// The file the CSV table of the forms' reading goes to (CsvSideFile "forms"); empty unless the
// forms come as files (--new, --old) and the results go to a CSV file.
std::string FormsTableFile(const CommandOptions& options);

// The link the options ask for.
LinkRequest LinkRequestOf(const CommandOptions& options);
// The equating the options ask for; options.equating must be set.
EquateRequest EquateRequestOf(const CommandOptions& options);

}  // namespace qz

#endif  // QZ_QZLINK_OPTIONS_H
