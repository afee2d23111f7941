/*
 * Runs the equating step after a linking: it reads the old form file, carries the new form by the
 * requested method's coefficients, adds standard errors when given a jackknife, and formats the
 * result. A failure returns early with its message in the run, and the status becomes kExitOk only
 * at the very end.
 */
#include "qzlink/EquatingCommand.h"

#include <cstdio>
#include <utility>

#include "link/Names.h"
#include "link/equating/Equating.h"
#include "link/equating/EquatingJackknife.h"
#include "link/fit/Link.h"
#include "link/input/OldFormReader.h"
#include "link/input/ReadInput.h"
#include "qzlink/EquatingCsvWriter.h"
#include "qzlink/EquatingJsonWriter.h"
#include "qzlink/EquatingTextWriter.h"

namespace qz {
namespace {

// Every item of the old form file; false, with its problems in `run`, when it cannot be read.
bool ReadOldFormFile(const std::string& name, std::vector<Item>& items, EquatingRun& run) {
  std::string error;
  std::FILE* stream = OpenLinkInput(name, error);
  if (stream == nullptr) {
    run.oldFormProblems.push_back({InputProblem::Severity::error, 0, error});
    return false;
  }
  const ReadOutcome outcome = ReadOldForm(stream, items);
  // Closed before the outcome is looked at, so a failed read does not leak the stream. The
  // problems are kept on success as well.
  std::fclose(stream);
  run.oldFormProblems = outcome.problems;
  return outcome.ok;
}

std::string Formatted(const EquatingResult& result, OutputFormat format) {
  switch (format) {
    case OutputFormat::json:
      return EquatingJson(result);
    case OutputFormat::csv:
      return EquatingCsv(result);
    case OutputFormat::text:
      break;
  }
  // Text sits after the switch so that every path returns a string.
  return EquatingText(result);
}

}  // namespace

// options.equating must be set, as it is dereferenced unchecked; jackknife may be null.
EquatingRun RunEquating(const CommandOptions& options, const LinkInput& input,
                        const LinkResult& linking, const JackknifeResult* jackknife) {
  EquatingRun run;
  const EquatingRequest& request = *options.equating;
  std::vector<Item> oldItems;
  if (!ReadOldFormFile(request.oldForm, oldItems, run)) return run;

  // Indexed by the enum's value, so methods must be stored in the order of Method.
  const MethodResult& method = linking.methods[static_cast<int>(request.method)];
  if (method.status != MethodStatus::ran) {
    run.error = std::string("--equate: ") + MethodTitle(method.method) +
                (method.status == MethodStatus::notRun ? " did not run (" : " failed (") +
                method.reason + "), so there are no coefficients to carry the new form by";
    return run;
  }
  const EquatingForms forms = FormsOfInput(input, oldItems, request.oldForm,
                                           DefaultQuadrature(options.settings.quadraturePoints));
  EquatingOutcome outcome =
      EquateForms(forms, request.method, method.slope, method.intercept, request.settings);
  if (!outcome.ok) {
    run.error = "--equate: " + outcome.error;
    return run;
  }
  // The link items' warnings concern the old form file; the result keeps the input's first.
  for (const InputProblem& warning : outcome.result.warnings) {
    run.oldFormProblems.push_back(warning);
  }
  outcome.result.warnings.insert(outcome.result.warnings.begin(), linking.warnings.begin(),
                                 linking.warnings.end());
  if (jackknife != nullptr) {
    outcome.result.standardErrors =
        EquatingJackknife(forms, *jackknife, request.method, request.settings);
  }
  // Formatting needs the standard errors already in place and must precede the move, which empties
  // outcome.result.
  run.text = Formatted(outcome.result, options.format);
  run.result = std::move(outcome.result);
  run.status = kExitOk;
  return run;
}

}  // namespace qz
