/*
 * Draws one terminal line and rewrites it in place as work is counted. Phases blanks the previous
 * phase's line and starts a clock, its callbacks draw through Show once that clock passes the
 * delay, and Clear or the destructor erases what is left.
 */
#include "qzlink/Progress.h"

#include <string>

namespace qz {
namespace {

// Wide enough to blank the longest line this writes.
constexpr int kLineWidth = 48;

}  // namespace

ProgressLine::ProgressLine(std::FILE* stream, bool enabled, std::chrono::milliseconds delay)
    : stream_(stream), enabled_(enabled), delay_(delay) {}

ProgressLine::~ProgressLine() { Clear(); }

PhaseProgress ProgressLine::Phases() {
  if (!enabled_) return {};
  // Both lambdas capture this, so the ProgressLine must outlive them; the phase name is copied
  // because the inner one runs after the pointer's call has ended.
  return [this](const char* phase) -> ProgressCallback {
    Clear();
    const auto started = std::chrono::steady_clock::now();
    const std::string name = phase;
    return [this, name, started](std::size_t finished, std::size_t total) {
      Show(name.c_str(), finished, total, started);
    };
  };
}

void ProgressLine::Show(const char* phase, std::size_t finished, std::size_t total,
                        std::chrono::steady_clock::time_point started) {
  if (std::chrono::steady_clock::now() - started < delay_) return;
  if (total > 0) {
    std::fprintf(stream_, "\rqzlink: %s %zu/%zu", phase, finished, total);
  } else {
    std::fprintf(stream_, "\rqzlink: %s round %zu", phase, finished);
  }
  std::fflush(stream_);
  showing_ = true;
}

void ProgressLine::Clear() {
  if (!showing_) return;
  std::fprintf(stream_, "\r%*s\r", kLineWidth, "");
  std::fflush(stream_);
  showing_ = false;
}

}  // namespace qz
