#include "qzlink/Command.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "file/AtomicFile.h"
#include "file/ProcessGuards.h"
#include "link/Jobs.h"
#include "link/Names.h"
#include "link/input/FormFile.h"
#include "link/input/InputCheck.h"
#include "link/input/ItemTable.h"
#include "link/input/ReadInput.h"
#include "link/input/TableInput.h"
#include "qzlink/Options.h"
#include "qzlink/Progress.h"
#include "qzlink/Writers.h"

namespace qz {
namespace {

// Prints `message` as qzlink's own, on standard error.
void Complain(const std::string& message) { std::fprintf(stderr, "qzlink: %s\n", message.c_str()); }

// Prints the problems of the input as qzlink's own, qzlink: INPUT:LINE: message (qzlink: INPUT:
// message for the whole input), a warning as qzlink: INPUT:LINE: warning: message; for --check
// (`check`) the warnings on which qz stops are printed as the failures they are there.
void PrintProblems(const std::string& inputName, const std::vector<InputProblem>& problems,
                   bool check) {
  for (const InputProblem& problem : problems) {
    std::string where = (problem.file.empty() ? inputName : problem.file) + ":";
    if (problem.line > 0) where += std::to_string(problem.line) + ":";
    const bool warning =
        problem.severity == InputProblem::Severity::warning && !(check && FailsCheckOnly(problem));
    const char* kind = warning ? " warning:" : "";
    Complain(where + kind + " " + problem.message);
  }
}

// One output of a run: standard output (an empty path) or a file that is replaced whole.
struct PendingOutput {
  std::string path;
  std::string text;
  std::string what;  // how a message names it, before "could not be written"; may be empty
};

std::string CannotWrite(const PendingOutput& output, const std::string& detail) {
  const std::string what = output.what.empty() ? "" : output.what + " ";
  return output.path + ": " + what + "could not be written" + detail;
}

// Opens and writes the temporary file of `output` and flushes it, so that a full disk shows here;
// false, with a message and nothing left behind, when that fails.
bool StageFile(const PendingOutput& output, AtomicOutput& staged) {
  if (!OpenAtomicOutput(output.path.c_str(), staged)) {
    Complain(CannotWrite(output, " (it cannot be opened for writing); no output file was changed"));
    return false;
  }
  const std::string& text = output.text;
  if (std::fwrite(text.data(), 1, text.size(), staged.stream) == text.size() &&
      std::fflush(staged.stream) == 0) {
    return true;
  }
  AbandonAtomicOutput(staged);
  Complain(CannotWrite(output, "; no output file was changed"));
  return false;
}

bool WriteStandardOutput(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (written && std::fflush(stdout) == 0) return true;
  Complain("standard output could not be written; no output file was changed");
  return false;
}

// Writes all outputs or, as far as it lies with this program, none: every file goes to its
// temporary first, standard output follows once they all hold their text, and the files are put
// in place last. False, with a message, when one fails; every file is then as it was (unless the
// sync or the rename of a later file fails after an earlier one was put in place). An ending
// signal while the temporaries exist removes them, or, while they are put in place, waits until
// all are.
bool WriteOutputs(const std::vector<PendingOutput>& outputs) {
  std::vector<const PendingOutput*> files;
  std::vector<AtomicOutput> staged;
  // Room for every file before the first is opened: no temporary is left behind by a throw, and
  // the tracked temporary names do not move.
  files.reserve(outputs.size());
  staged.reserve(outputs.size());
  // Held except while standard output is written; the temporaries are forgotten before they are let
  // through at the end.
  std::optional<EndingSignalsHeld> held(std::in_place);
  RemovedOnEndingSignal temporaries;
  bool ok = true;
  for (const PendingOutput& output : outputs) {
    if (output.path.empty()) continue;
    AtomicOutput file;
    ok = StageFile(output, file);
    if (!ok) break;
    files.push_back(&output);
    staged.push_back(file);
    if (!staged.back().tempPath.empty()) temporaries.Add(staged.back().tempPath.c_str());
  }
  // Standard output may block for long (a pipe, a terminal): the signals act meanwhile.
  held.reset();
  for (const PendingOutput& output : outputs) {
    if (ok && output.path.empty()) ok = WriteStandardOutput(output.text);
  }
  held.emplace();
  if (!ok) {
    for (AtomicOutput& file : staged) AbandonAtomicOutput(file);
    return false;
  }
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (CommitAtomicOutput(staged[i])) continue;
    Complain(CannotWrite(*files[i], "; that file is as it was"));
    ok = false;
  }
  return ok;
}

// A file the run reads or writes, by the option that names it.
struct NamedFile {
  const char* option;
  std::filesystem::path file;  // resolved; empty for one that cannot be overwritten by another
};

// The regular file `name` stands for, or would once written; empty for a device or a pipe, which
// two names can share without losing anything.
std::filesystem::path RegularFileOf(const std::string& name) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(name, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return {};
  }
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(name, error);
  return error ? std::filesystem::path(name) : resolved;
}

void AddFile(std::vector<NamedFile>& files, const char* option, const std::string& name) {
  if (!name.empty()) files.push_back({option, RegularFileOf(name)});
}

// True when `one` and `other` are one regular file: by name, or, when both exist, as one file on
// the disk (a hard link).
bool SameFile(const NamedFile& one, const NamedFile& other) {
  if (one.file.empty() || other.file.empty()) return false;
  if (one.file == other.file) return true;
  std::error_code error;
  return std::filesystem::equivalent(one.file, other.file, error) && !error;
}

// Why the run's outputs would overwrite each other or an input; empty when each output has a
// file of its own.
std::string OverlappingFiles(const CommandOptions& options) {
  std::vector<NamedFile> outputs, inputs;
  AddFile(outputs, "-o", options.output);
  AddFile(outputs, "--items-out", options.itemsOut);
  AddFile(outputs, "--html", options.html);
  AddFile(outputs, "the drift table", DriftTableFile(options));
  AddFile(outputs, "the forms table", FormsTableFile(options));
  AddFile(outputs, "the settings table", CsvSideFile(options, "settings"));
  AddFile(outputs, "the warnings table", CsvSideFile(options, "warnings"));
  if (options.input != kStandardInputName) AddFile(inputs, "INPUT", options.input);
  const TableFiles& tables = options.tables;
  for (const auto& [option, name] :
       {std::pair<const char*, const std::string&>{"--new", tables.newTable},
        {"--old", tables.oldTable},
        {"--new-theta", tables.newTheta},
        {"--old-theta", tables.oldTheta},
        {"--anchor", tables.anchor},
        {"--model-map", tables.modelMap},
        {"--new-model-map", tables.newForm.modelMap},
        {"--old-model-map", tables.oldForm.modelMap}}) {
    if (name != kStandardInputName) AddFile(inputs, option, name);
  }
  if (options.equating && options.equating->oldForm != kStandardInputName) {
    AddFile(inputs, "--old-form", options.equating->oldForm);
  }
  if (options.convert && options.convert->file != kStandardInputName) {
    AddFile(inputs, "--convert", options.convert->file);
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (!SameFile(outputs[i], outputs[j])) continue;
      return std::string(outputs[i].option) + " and " + outputs[j].option +
             " name the same file: give each output its own";
    }
    for (const NamedFile& input : inputs) {
      if (!SameFile(outputs[i], input)) continue;
      return std::string(outputs[i].option) + " names the file that " + input.option +
             " reads: write the output to another file";
    }
  }
  return {};
}

// What reading each form assumed, on standard error: for --check and --convert, and for a CSV
// run whose results go to standard output, where no file of the forms' table goes.
void StateForms(const std::vector<FormSource>& forms) {
  for (const FormSource& form : forms) {
    std::string text = (form.role.empty() ? "" : form.role + " form ") + form.file + ": " +
                       FormSourceSummary(form);
    for (const std::string& assumption : form.assumptions) text += "; " + assumption;
    Complain(text);
  }
}

// The progress line of the diagnostics' phases, where standard error is a terminal.
bool StandardErrorIsTerminal() { return isatty(fileno(stderr)) == 1; }

// The diagnostics' warnings, on standard error as well as in the output, so that a JSON or CSV
// reader hears of them too.
void WarnOfDiagnostics(const DiagnosticsResult& diagnostics) {
  for (const std::string& warning : DiagnosticsWarnings(diagnostics)) {
    Complain("warning: " + warning);
  }
}

// The warnings of the run beyond the input's (printed when it was read), on standard error as well
// as in the output: what the point rules did to the input's points.
void WarnOfRun(const LinkInput& input, const LinkResult& link) {
  for (std::size_t k = input.warnings.size(); k < link.warnings.size(); ++k) {
    Complain("warning: " + link.warnings[k].message);
  }
}

// Names each method that failed on standard error; true when one did.
bool ComplainOfFailedFits(const LinkResult& result) {
  bool failed = false;
  for (const MethodResult& method : result.methods) {
    if (method.status != MethodStatus::failed) continue;
    Complain(std::string(MethodTitle(method.method)) + " " + StatusTitle(method.status) + ": " +
             method.reason);
    failed = true;
  }
  return failed;
}

// The results, and the HTML report when asked.
std::vector<PendingOutput> ReportOutputs(const CommandOptions& options, const Report& report) {
  std::vector<PendingOutput> outputs = {{options.output, FormatReport(report, options.format), ""}};
  const std::string driftFile = DriftTableFile(options);
  if (!driftFile.empty() && report.equating == nullptr) {
    outputs.push_back({driftFile, CsvDriftReport(report), "the drift table"});
  }
  const std::string settingsFile = CsvSideFile(options, "settings");
  if (!settingsFile.empty()) {
    outputs.push_back({settingsFile, CsvSettingsReport(report), "the settings table"});
    outputs.push_back(
        {CsvSideFile(options, "warnings"), CsvWarningsReport(report), "the warnings table"});
  }
  const std::string formsFile = FormsTableFile(options);
  if (!formsFile.empty()) {
    outputs.push_back({formsFile, CsvFormsReport(report), "the forms table"});
  } else if (options.format == ReportFormat::csv) {
    StateForms(report.input->forms);
  }
  if (!options.html.empty()) {
    outputs.push_back({options.html, FormatReport(report, ReportFormat::html), "the HTML report"});
  }
  return outputs;
}

// --equate: the conversion, with the linking error carried into it when --jackknife asks, and
// its HTML report when asked. Item tables equate to every item of the old table; a sectioned
// INPUT to the file of --old-form.
int Equate(const CommandOptions& options, const TableInput& read) {
  const LinkInput& input = read.input;
  EquateRequest request = EquateRequestOf(options);
  if (options.fromTables()) request.oldForm.items = read.oldItems;
  ProgressLine progress(stderr, StandardErrorIsTerminal());
  const EquateJob job = RunEquateJob(input, request, options.jobs, progress.Phases());
  PrintProblems(request.oldForm.name, job.oldFormProblems, false);
  if (job.stop.stopped()) Complain("--equate: " + job.stop.message + "; nothing was written");
  if (!job.equated()) return kExitFailure;
  const std::optional<EquatingStandardErrors>& errors = job.result.standardErrors;
  if (errors && !errors->computed) {
    Complain("warning: --jackknife: no standard errors of the equated scores: " + errors->reason);
  }
  const Report report{&input, &job.link, &job.diagnostics, &job.result,
                      job.curves ? &*job.curves : nullptr};
  return WriteOutputs(ReportOutputs(options, report)) ? kExitOk : kExitFailure;
}

// A link with the diagnostics and the transform the options ask for.
// The carried items of --transform in the input's own kind: an item table in the new table's
// columns, else an $Item_Parameters section; false, with a message, when the table cannot hold
// them.
bool CarriedItemsText(const CommandOptions& options, const TableInput& read,
                      const ItemList& carried, std::string& text) {
  if (!options.fromTables()) {
    text = ItemParametersSection(carried);
    return true;
  }
  const WrittenTable table = WriteItemTable(carried, read.newLayout);
  if (!table.ok) {
    Complain("--transform: " + options.itemsOut + ": " + table.error + "; nothing was written");
    return false;
  }
  text = table.text;
  return true;
}

int Link(const CommandOptions& options, const TableInput& read) {
  const LinkInput& input = read.input;
  ProgressLine progress(stderr, StandardErrorIsTerminal());
  const LinkJob job = RunLinkJob(input, LinkRequestOf(options), options.jobs, progress.Phases());
  if (job.stop.stopped()) {
    Complain("--transform: " + job.stop.message + "; nothing was written");
    return job.stop.kind == JobStop::Kind::methodNotRun ? kExitUsage : kExitFailure;
  }
  WarnOfRun(input, job.link);
  WarnOfDiagnostics(job.diagnostics);
  const Report report{&input, &job.link, &job.diagnostics, nullptr,
                      job.curves ? &*job.curves : nullptr};
  std::vector<PendingOutput> outputs = ReportOutputs(options, report);
  if (options.transform) {
    std::string carried;
    if (!CarriedItemsText(options, read, job.carried, carried)) return kExitFailure;
    outputs.push_back({options.itemsOut, carried, "the carried items"});
  }
  if (!WriteOutputs(outputs)) return kExitFailure;
  return ComplainOfFailedFits(job.link) ? kExitFailure : kExitOk;
}

// --check: the reading's verdict and, on an input that was read, what the link with these options
// would meet before its fits.
int Check(const CommandOptions& options, const LinkInput& input, const ReadOutcome& read) {
  if (!read.ok) return kExitFailure;
  StateForms(input.forms);
  const std::vector<InputProblem> plans = CheckLinkPlans(input, options.settings);
  PrintProblems(options.input, plans, true);
  return PassesCheck(read) && !HasError(plans) ? kExitOk : kExitFailure;
}

// --convert: the form's file as an item table on the run's D, with what the reading assumed on
// standard error.
int Convert(const CommandOptions& options) {
  const ConvertRequest& request = *options.convert;
  ModelMap map;
  FormOptions form;
  form.format = request.format;
  form.sourceD = request.sourceD;
  form.runD = options.settings.D;
  if (!options.tables.modelMap.empty()) {
    map = ReadModelMapFile(options.tables.modelMap);
    PrintProblems(options.tables.modelMap, map.problems, false);
    if (!map.ok) return kExitFailure;
    form.modelMap = &map;
  }
  FormRead read = ReadFormFile(request.file, form);
  PrintProblems(request.file, read.table.problems, false);
  if (!read.table.ok) return kExitFailure;
  StateForms({read.source});
  // The layout made for the items holds every column they need: the writing cannot fail.
  const WrittenTable table = WriteItemTable(read.table.items, ItemTableLayoutFor(read.table.items));
  return WriteOutputs({{options.output, table.text, "the item table"}}) ? kExitOk : kExitFailure;
}

int Run(const CommandOptions& options) {
  const std::string overlap = OverlappingFiles(options);
  if (!overlap.empty()) {
    Complain(overlap + "; nothing was written");
    std::fprintf(stderr, "%s\n", kUsageHint);
    return kExitUsage;
  }
  if (options.convert) return Convert(options);
  TableInput read;
  const ReadOutcome outcome = options.fromTables()
                                  ? ReadTableInput(options.tables, options.settings.D, read)
                                  : ReadLinkInputFile(options.input, read.input);
  PrintProblems(options.input, outcome.problems, options.check);
  if (options.check) return Check(options, read.input, outcome);
  if (!outcome.ok) return kExitFailure;
  return options.equating ? Equate(options, read) : Link(options, read);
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
