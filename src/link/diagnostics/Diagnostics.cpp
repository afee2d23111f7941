// Runs the requested diagnostics in a fixed order: jackknife, drift, starts.
#include "link/diagnostics/Diagnostics.h"

namespace qz {
namespace {

ProgressCallback ProgressOf(const PhaseProgress& progressFor, const char* phase) {
  return progressFor ? progressFor(phase) : ProgressCallback{};
}

// The settings of one refit among refits that already share `request.jobs` threads: its points on
// the refit's own thread, so the threads are not multiplied.
Settings SerialFits(const Settings& settings) {
  Settings serial = settings;
  serial.jobs = 1;
  return serial;
}

}  // namespace

DiagnosticsResult RunDiagnostics(const LinkInput& input, const Settings& settings,
                                 const LinkResult& full, const DiagnosticsRequest& request,
                                 const PhaseProgress& progressFor) {
  DiagnosticsResult result;
  if (request.jackknife) {
    result.jackknife = Jackknife(input, SerialFits(settings), full, request.jobs,
                                 ProgressOf(progressFor, kJackknifePhase));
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
    result.starts = CheckStarts(input, SerialFits(settings), full, request.starts, request.jobs,
                                ProgressOf(progressFor, kStartsPhase));
  }
  return result;
}

}  // namespace qz
