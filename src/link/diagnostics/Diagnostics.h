// One entry point for the diagnostics a linking job asks for after its plain run: the jackknife,
// the drift screen and the multi-start check, each run only when requested. Jackknife replicates
// and starts run on `jobs` threads; the drift screen's re-links, one after another, each share
// their fits' points over `jobs` threads. Each phase reports its progress through the callback
// `progressFor` gives it.
//
// Module state: none.
#ifndef QZ_LINK_DIAGNOSTICS_H
#define QZ_LINK_DIAGNOSTICS_H

#include <cstdint>
#include <functional>
#include <optional>

#include "link/LinkModel.h"
#include "link/ParallelRunner.h"
#include "link/diagnostics/Drift.h"
#include "link/diagnostics/Jackknife.h"
#include "link/diagnostics/MultiStart.h"

namespace qz {

struct DiagnosticsRequest {
  bool jackknife = false;
  std::optional<DriftOptions> drift;  // the drift screen, when set
  std::int32_t starts = 0;            // further starts of each curve method; 0: no check
};

struct DiagnosticsResult {
  std::optional<JackknifeResult> jackknife;
  std::optional<DriftResult> drift;
  std::optional<MultiStartResult> starts;
};

// Names of the phases handed to `progressFor`.
constexpr char kJackknifePhase[] = "jackknife";
constexpr char kDriftPhase[] = "drift";
constexpr char kStartsPhase[] = "starts";

// Gives the progress callback of one phase (may return an empty one).
using PhaseProgress = std::function<ProgressCallback(const char* phase)>;

// The diagnostics of `full` (LinkForms(input, settings)) that `request` asks for, on `jobs`
// threads.
DiagnosticsResult RunDiagnostics(const LinkInput& input, const Settings& settings,
                                 const LinkResult& full, const DiagnosticsRequest& request,
                                 std::int32_t jobs = 1, const PhaseProgress& progressFor = {});

}  // namespace qz

#endif  // QZ_LINK_DIAGNOSTICS_H
