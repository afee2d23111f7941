#include "qzlink/Command.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "file/AtomicFile.h"
#include "link/CurvePlots.h"
#include "link/Diagnostics.h"
#include "link/Link.h"
#include "link/ReadInput.h"
#include "link/Transform.h"
#include "qzlink/DiagnosticsWriters.h"
#include "qzlink/EquatingCommand.h"
#include "qzlink/HtmlReport.h"
#include "qzlink/Names.h"
#include "qzlink/Options.h"
#include "qzlink/Progress.h"
#include "qzlink/Writers.h"

namespace qz {
namespace {

// Prints `message` as qzlink's own, on standard error.
void Complain(const std::string& message) { std::fprintf(stderr, "qzlink: %s\n", message.c_str()); }

// Prints the problems of the input as INPUT:LINE: message (INPUT: message for the whole input).
void PrintProblems(const std::string& inputName, const std::vector<InputProblem>& problems) {
  for (const InputProblem& problem : problems) {
    std::string where = inputName + ":";
    if (problem.line > 0) where += std::to_string(problem.line) + ":";
    const char* kind = problem.severity == InputProblem::Severity::warning ? " warning:" : "";
    std::fprintf(stderr, "%s%s %s\n", where.c_str(), kind, problem.message.c_str());
  }
}

std::vector<InputProblem> WarningsOf(const std::vector<InputProblem>& problems) {
  std::vector<InputProblem> warnings;
  for (const InputProblem& problem : problems) {
    if (problem.severity == InputProblem::Severity::warning) warnings.push_back(problem);
  }
  return warnings;
}

// Reads the input `inputName`; false, with the problems printed, when it cannot be read.
bool ReadNamedInput(const std::string& inputName, LinkInput& input,
                    std::vector<InputProblem>& problems) {
  std::string error;
  std::FILE* stream = OpenLinkInput(inputName, error);
  if (stream == nullptr) {
    problems.push_back({InputProblem::Severity::error, 0, error});
    PrintProblems(inputName, problems);
    return false;
  }
  const ReadOutcome outcome = ReadLinkInput(stream, inputName, input);
  std::fclose(stream);
  problems = outcome.problems;
  PrintProblems(inputName, problems);
  return outcome.ok;
}

// Writes `text` to standard output (an empty path) or replaces the file `path` with it, never
// leaving part of it there; false, with a message, when that fails.
bool WriteOutput(const std::string& path, const std::string& text) {
  if (path.empty()) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (written && std::fflush(stdout) == 0) return true;
    Complain("standard output could not be written");
    return false;
  }
  AtomicOutput output;
  if (!OpenAtomicOutput(path.c_str(), output)) {
    Complain(path + ": cannot be opened for writing");
    return false;
  }
  if (std::fwrite(text.data(), 1, text.size(), output.stream) != text.size()) {
    AbandonAtomicOutput(output);
    Complain(path + ": could not be written; the file is as it was");
    return false;
  }
  if (!CommitAtomicOutput(output)) {
    Complain(path + ": could not be written; the file is as it was");
    return false;
  }
  return true;
}

std::string Formatted(const LinkResult& result, const DiagnosticsResult& diagnostics,
                      OutputFormat format) {
  switch (format) {
    case OutputFormat::json:
      return FormatJson(result, diagnostics);
    case OutputFormat::csv:
      return FormatCsv(result, diagnostics);
    case OutputFormat::text:
      break;
  }
  return FormatText(result) + FormatDiagnosticsText(diagnostics);
}

// The diagnostics the options ask for, with a progress line where standard error is a terminal.
DiagnosticsResult Diagnose(const LinkInput& input, const CommandOptions& options,
                           const LinkResult& result) {
  ProgressLine progress(stderr, isatty(fileno(stderr)) == 1);
  return RunDiagnostics(input, options.settings, result, options.diagnostics, progress.Phases());
}

// The diagnostics' warnings, on standard error as well as in the output, so that a JSON or CSV
// reader hears of them too.
void WarnOfDiagnostics(const DiagnosticsResult& diagnostics) {
  for (const std::string& warning : DiagnosticsWarnings(diagnostics)) {
    Complain("warning: " + warning);
  }
}

// Writes the HTML report when asked, with the score conversion when `equating` is set; false,
// with a message, when it cannot be written.
bool WriteHtml(const CommandOptions& options, const LinkInput& input, const LinkResult& result,
               const DiagnosticsResult& diagnostics, const EquatingResult* equating = nullptr) {
  if (options.html.empty()) return true;
  const TestCurvePlot curves = TestCurvesOnOldScale(input, result);
  HtmlReportContent content;
  content.input = &input;
  content.link = &result;
  content.curves = &curves;
  content.diagnostics = &diagnostics;
  content.equating = equating;
  if (WriteHtmlReport(options.html, content)) return true;
  Complain(options.html + ": the HTML report could not be written; the file is as it was");
  return false;
}

// The status that refuses a transform by `method`, with its message; kExitOk when it ran.
int TransformRefusal(const MethodResult& method) {
  if (method.status == MethodStatus::ran) return kExitOk;
  const bool notRun = method.status == MethodStatus::notRun;
  Complain(std::string("--transform: ") + MethodTitle(method.method) +
           (notRun ? " did not run (" : " failed (") + method.reason +
           "), so there are no coefficients to carry the items by; nothing was written");
  return notRun ? kExitUsage : kExitFailure;
}

bool AnyFailed(const LinkResult& result) {
  for (const MethodResult& method : result.methods) {
    if (method.status == MethodStatus::failed) return true;
  }
  return false;
}

// --equate: the conversion, with the linking error carried into it when --jackknife asks, and
// its HTML report.
int Equate(const CommandOptions& options, const LinkInput& input, const LinkResult& result) {
  const DiagnosticsResult diagnostics = Diagnose(input, options, result);
  const JackknifeResult* jackknife = diagnostics.jackknife ? &*diagnostics.jackknife : nullptr;
  const EquatingRun run = RunEquating(options, input, result, jackknife);
  PrintProblems(options.equating->oldForm, run.oldFormProblems);
  if (!run.error.empty()) Complain(run.error + "; nothing was written");
  if (run.status != kExitOk) return run.status;
  const std::optional<EquatingStandardErrors>& errors = run.result.standardErrors;
  if (errors && !errors->computed) {
    Complain("warning: --jackknife: no standard errors of the equated scores: " + errors->reason);
  }
  if (!WriteOutput(options.output, run.text)) return kExitFailure;
  return WriteHtml(options, input, result, diagnostics, &run.result) ? kExitOk : kExitFailure;
}

int Run(const CommandOptions& options) {
  LinkInput input;
  std::vector<InputProblem> problems;
  const bool read = ReadNamedInput(options.input, input, problems);
  if (options.check || !read) return read ? kExitOk : kExitFailure;

  LinkResult result = LinkForms(input, options.settings);
  result.warnings = WarningsOf(problems);
  if (options.equating) return Equate(options, input, result);
  if (options.transform) {
    const MethodResult& method = result.methods[static_cast<int>(*options.transform)];
    const int refusal = TransformRefusal(method);
    if (refusal != kExitOk) return refusal;
  }
  const DiagnosticsResult diagnostics = Diagnose(input, options, result);
  WarnOfDiagnostics(diagnostics);
  if (!WriteOutput(options.output, Formatted(result, diagnostics, options.format))) {
    return kExitFailure;
  }
  if (!WriteHtml(options, input, result, diagnostics)) return kExitFailure;
  if (options.transform) {
    const MethodResult& method = result.methods[static_cast<int>(*options.transform)];
    const std::vector<Item> carried =
        TransformItems(input.newItems, method.slope, method.intercept);
    if (!WriteOutput(options.itemsOut, ItemParametersSection(carried))) return kExitFailure;
  }
  for (const MethodResult& method : result.methods) {
    if (method.status == MethodStatus::failed) {
      Complain(std::string(MethodTitle(method.method)) + " failed: " + method.reason);
    }
  }
  return AnyFailed(result) ? kExitFailure : kExitOk;
}

}  // namespace

int RunQzlink(int argc, const char* const argv[]) {
  CommandOptions options;
  const int parsed = ParseOptions(argc, argv, options, std::cout, std::cerr);
  if (parsed >= 0) return parsed;
  try {
    return Run(options);
  } catch (const std::bad_alloc&) {
    Complain("out of memory");
  }
  return kExitFailure;
}

}  // namespace qz
