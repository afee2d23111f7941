// Runs the requested diagnostics in a fixed order: jackknife, drift, starts.
#include "link/Diagnostics.h"

namespace qz {
namespace {

ProgressCallback ProgressOf(const PhaseProgress& progressFor, const char* phase) {
  return progressFor ? progressFor(phase) : ProgressCallback{};
}

}  // namespace

DiagnosticsResult RunDiagnostics(const LinkInput& input, const Settings& settings,
                                 const LinkResult& full, const DiagnosticsRequest& request,
                                 const PhaseProgress& progressFor) {
  DiagnosticsResult result;
  if (request.jackknife) {
    result.jackknife =
        Jackknife(input, settings, full, request.jobs, ProgressOf(progressFor, kJackknifePhase));
  }
  if (request.drift) {
    // The rounds of re-linking follow one another; each round's fits share their points over the
    // threads instead (the same bits for any count).
    Settings relink = settings;
    relink.jobs = request.jobs;
    result.drift =
        ScreenDrift(input, relink, full, *request.drift, ProgressOf(progressFor, kDriftPhase));
  }
  if (request.starts > 0) {
    result.starts = CheckStarts(input, settings, full, request.starts, request.jobs,
                                ProgressOf(progressFor, kStartsPhase));
  }
  return result;
}

}  // namespace qz
