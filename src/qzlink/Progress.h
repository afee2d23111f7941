// The progress line of the diagnostics: "qzlink: jackknife 12/40" on standard error, rewritten in
// place, once a phase has run longer than about a second, and only where the command enables it
// (standard error is a terminal). The counting comes from the parallel runner's callbacks.
//
// Module state: none; a ProgressLine holds the line's state while the diagnostics run.
#ifndef QZ_QZLINK_PROGRESS_H
#define QZ_QZLINK_PROGRESS_H

#include <chrono>
#include <cstdio>

#include "link/diagnostics/Diagnostics.h"

namespace qz {

// How long a phase runs before its progress shows.
constexpr std::chrono::milliseconds kProgressDelay{1000};

class ProgressLine {
 public:
  // Writes to `stream` when `enabled`, once a phase has run for `delay`.
  ProgressLine(std::FILE* stream, bool enabled, std::chrono::milliseconds delay = kProgressDelay);
  ~ProgressLine();  // clears a line that is showing
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The callbacks to hand RunDiagnostics; each phase's clock starts when its callback is made.
  PhaseProgress Phases();

 private:
  void Show(const char* phase, std::size_t finished, std::size_t total,
            std::chrono::steady_clock::time_point started);
  void Clear();

  std::FILE* stream_;
  bool enabled_;
  std::chrono::milliseconds delay_;
  bool showing_ = false;  // a line is on the terminal
};

}  // namespace qz

#endif  // QZ_QZLINK_PROGRESS_H
