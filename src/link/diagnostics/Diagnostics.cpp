// Runs the requested diagnostics in a fixed order: jackknife, drift, starts.
#include "link/diagnostics/Diagnostics.h"

namespace qz {
namespace {

ProgressCallback ProgressOf(const PhaseProgress& progressFor, const char* phase) {
  return progressFor ? progressFor(phase) : ProgressCallback{};
}

}  // namespace

DiagnosticsResult RunDiagnostics(const LinkInput& input, const Settings& settings,
                                 const LinkResult& full, const DiagnosticsRequest& request,
                                 std::int32_t jobs, const PhaseProgress& progressFor) {
  DiagnosticsResult result;
  // The jackknife's replicates and the starts run side by side on the threads, each refit's points
  // on its own thread; the drift screen's re-links follow one another, each sharing its points
  // over the threads instead (the same bits for any count).
  if (request.jackknife) {
    result.jackknife =
        Jackknife(input, settings, full, jobs, ProgressOf(progressFor, kJackknifePhase));
  }
  if (request.drift) {
    result.drift = ScreenDrift(input, settings, full, *request.drift, jobs,
                               ProgressOf(progressFor, kDriftPhase));
  }
  if (request.starts > 0) {
    result.starts = CheckStarts(input, settings, full, request.starts, jobs,
                                ProgressOf(progressFor, kStartsPhase));
  }
  return result;
}

}  // namespace qz
