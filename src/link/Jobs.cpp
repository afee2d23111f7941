// The entry points: each job's steps in order, over the modules of the modern layer.
#include "link/Jobs.h"

#include <utility>

#include "link/Names.h"
#include "link/equating/Equating.h"
#include "link/equating/EquatingJackknife.h"
#include "link/fit/Link.h"
#include "link/input/ReadInput.h"
#include "link/models/Transform.h"

namespace qz {
namespace {

// The stop of a job that needs the coefficients of `method` to `purpose`; none when it ran.
JobStop MethodStop(const MethodResult& method, const char* purpose) {
  // The default kind is none, so a method that ran yields a stop whose stopped() is false.
  JobStop stop;
  if (method.status == MethodStatus::ran) return stop;
  const bool notRun = method.status == MethodStatus::notRun;
  stop.kind = notRun ? JobStop::Kind::methodNotRun : JobStop::Kind::methodFailed;
  stop.message = std::string(MethodTitle(method.method)) +
                 (notRun ? " did not run (" : " failed (") + method.reason +
                 "), so there are no coefficients to " + purpose;
  return stop;
}

// The old form's items: those given, or the file's; false, with its problems, when it cannot be
// read.
bool OldFormItems(const OldForm& oldForm, std::vector<Item>& items,
                  std::vector<InputProblem>& problems) {
  // Items given directly leave `problems` untouched; only a file read replaces it, and then with
  // its warnings even when the read succeeds.
  if (oldForm.items) {
    items = *oldForm.items;
    return true;
  }
  const ReadOutcome outcome = ReadOldFormFile(oldForm.name, items);
  problems = outcome.problems;
  return outcome.ok;
}

}  // namespace

LinkJob RunLinkJob(const LinkInput& input, const LinkRequest& request, std::int32_t jobs,
                   const PhaseProgress& progressFor) {
  LinkJob job;
  job.link = LinkForms(input, request.settings, jobs);
  // The transform is settled before the diagnostics, so a method without coefficients ends the job
  // before any refitting, with the link itself still returned.
  if (request.transform) {
    const MethodResult& method = job.link.of(*request.transform);
    job.stop = MethodStop(method, "carry the items by");
    if (job.stop.stopped()) return job;
    job.carried = TransformItems(input.newItems, method.slope, method.intercept);
  }
  job.diagnostics =
      RunDiagnostics(input, request.settings, job.link, request.diagnostics, jobs, progressFor);
  if (request.curves) job.curves = TestCurvesOnOldScale(input, job.link, jobs);
  return job;
}

// Each early return keeps what was computed so far. The link and the jackknife come before the old
// form is read, so both survive an unreadable one. In that case `stop` stays at none, which is why
// equated() tests oldFormRead as well.
EquateJob RunEquateJob(const LinkInput& input, const EquateRequest& request, std::int32_t jobs,
                       const PhaseProgress& progressFor) {
  EquateJob job;
  job.link = LinkForms(input, request.settings, jobs);
  if (request.jackknife) {
    // Only the jackknife is switched on; the other diagnostics keep the request's defaults,
    // whatever the caller wanted from the link.
    DiagnosticsRequest jackknife;
    jackknife.jackknife = true;
    job.diagnostics =
        RunDiagnostics(input, request.settings, job.link, jackknife, jobs, progressFor);
  }
  std::vector<Item> oldItems;
  job.oldFormRead = OldFormItems(request.oldForm, oldItems, job.oldFormProblems);
  if (!job.oldFormRead) return job;

  const MethodResult& method = job.link.of(request.method);
  job.stop = MethodStop(method, "carry the new form by");
  if (job.stop.stopped()) return job;
  // Built once and used twice: for the equating itself and, further down, for its standard errors.
  const EquatingForms forms = FormsOfInput(input, job.link, oldItems, request.oldForm.name);
  EquatingOutcome outcome =
      EquateForms(forms, request.method, method.slope, method.intercept, request.equating);
  if (!outcome.ok) {
    // `result` keeps its default state here; the message is the equating's own error.
    job.stop = {JobStop::Kind::equatingFailed, outcome.error};
    return job;
  }
  // The link items' warnings concern the old form; the result keeps the input's first.
  EquatingResult& result = outcome.result;
  // `result` refers into `outcome`, so everything added from here on must be in place before the
  // move into the job.
  result.link = job.link.settings;
  result.linkPoints = method.points;
  result.linkPointCount = method.nPoints;
  // This copy has to come before the input's warnings are put in front, or they would be reported
  // as old-form problems too. With link warnings w1, w2 and an equating warning e, oldFormProblems
  // gains e alone, while result.warnings ends as w1, w2, e.
  job.oldFormProblems.insert(job.oldFormProblems.end(), result.warnings.begin(),
                             result.warnings.end());
  result.warnings.insert(result.warnings.begin(), job.link.warnings.begin(),
                         job.link.warnings.end());
  // Filled only when the request asked for the jackknife; otherwise the standard errors stay as
  // EquateForms left them.
  if (job.diagnostics.jackknife) {
    result.standardErrors =
        EquatingJackknife(forms, *job.diagnostics.jackknife, request.method, request.equating);
  }
  job.result = std::move(result);
  // Reached only once the equating has succeeded, so a stopped job carries no curves even when
  // they were asked for.
  if (request.curves) job.curves = TestCurvesOnOldScale(input, job.link, jobs);
  return job;
}

}  // namespace qz
