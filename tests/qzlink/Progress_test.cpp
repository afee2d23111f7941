// The progress line: nothing when disabled or before the delay, the count in place once shown,
// rounds for a phase without a known total, and the line cleared at the end.
#include "qzlink/Progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Contents(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  for (int ch = std::fgetc(stream); ch != EOF; ch = std::fgetc(stream))
    text += static_cast<char>(ch);
  return text;
}

// Runs one phase of `steps` steps (total 0: unknown) through a progress line.
std::string RunPhase(bool enabled, std::chrono::milliseconds delay, std::size_t steps,
                     std::size_t total) {
  std::FILE* stream = std::tmpfile();
  {
    qz::ProgressLine line(stream, enabled, delay);
    const qz::PhaseProgress phases = line.Phases();
    if (phases) {
      const qz::ProgressCallback callback = phases(qz::kJackknifePhase);
      for (std::size_t k = 1; k <= steps; ++k) callback(k, total);
    }
  }
  const std::string text = Contents(stream);
  std::fclose(stream);
  return text;
}

TEST(ProgressLine, SilentWhenDisabledOrQuick) {
  EXPECT_EQ(RunPhase(false, std::chrono::milliseconds(0), 5, 5), "");
  EXPECT_EQ(RunPhase(true, std::chrono::hours(1), 5, 5), "");
}

TEST(ProgressLine, CountsInPlaceAndClearsTheLine) {
  const std::string text = RunPhase(true, std::chrono::milliseconds(0), 3, 3);
  EXPECT_EQ(
      text.rfind("\rqzlink: jackknife 1/3\rqzlink: jackknife 2/3\rqzlink: jackknife 3/3\r", 0), 0u)
      << text;
  EXPECT_EQ(text.back(), '\r');
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(ProgressLine, RoundsWithoutATotal) {
  const std::string text = RunPhase(true, std::chrono::milliseconds(0), 2, 0);
  EXPECT_NE(text.find("\rqzlink: jackknife round 2"), std::string::npos) << text;
}

}  // namespace
