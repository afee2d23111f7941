// The entry point runs exactly the requested diagnostics, each phase with its own progress.
#include "link/diagnostics/Diagnostics.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "LinkFixtures.h"
#include "link/fit/Link.h"

namespace {

TEST(RunDiagnostics, RunsOnlyWhatWasAsked) {
  const qz::LinkInput input = qztest::NoisyInput();
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(input, settings);
  const qz::DiagnosticsResult none = qz::RunDiagnostics(input, settings, full, {});
  // An empty request leaves the three results unset, which is how a caller tells "not asked" from
  // "ran".
  EXPECT_FALSE(none.jackknife || none.drift || none.starts);

  qz::DiagnosticsRequest request;
  request.jackknife = true;
  request.drift = qz::DriftOptions{};
  request.starts = 3;
  std::map<std::string, std::size_t> lastStep;
  const qz::DiagnosticsResult all = qz::RunDiagnostics(
      input, settings, full, request, 2, [&](const char* phase) -> qz::ProgressCallback {
        // The factory is called with a phase name and returns that phase's callback. The name is
        // copied into the callback, and the map keeps the latest count, so after the run it holds
        // the final step of each phase.
        return [&lastStep, name = std::string(phase)](std::size_t finished, std::size_t) {
          lastStep[name] = finished;
        };
      });
  ASSERT_TRUE(all.jackknife && all.drift && all.starts);
  EXPECT_EQ(all.jackknife->replicates.size(), 8u);
  // The default drift options drop nothing, so the screen ends after one round.
  EXPECT_EQ(all.drift->rounds.size(), 1u);
  EXPECT_EQ(all.starts->methods[0].fits.size(), 3u);
  EXPECT_EQ(lastStep[qz::kJackknifePhase], 8u);
  EXPECT_EQ(lastStep[qz::kDriftPhase], 1u);
  EXPECT_EQ(lastStep[qz::kStartsPhase], 8u);  // the refit and three starts of each curve method
}

}  // namespace
