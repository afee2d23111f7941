#include "file/ProcessGuards.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// The files a RemovedOnEndingSignal tracks: set by Add and Clear while the ending signals are held,
// read by removeAndReraise.
const char* trackedFiles[RemovedOnEndingSignal::kCapacity];
volatile sig_atomic_t trackedCount = 0;

// Removes the tracked files, then ends the program by the signal: it is blocked while its handler
// runs, so the raise takes effect, with the default action, as the handler returns.
void removeAndReraise(int signalNumber) {
  for (sig_atomic_t i = 0; i < trackedCount; i++) unlink(trackedFiles[i]);
  trackedCount = 0;
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

void ReserveStandardStreams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDONLY) != fd) return;
  }
}

void IgnoreWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

sigset_t EndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kEndingSignals) sigaddset(&set, signalNumber);
  return set;
}

void CatchUnlessIgnored(int signalNumber, void (*handler)(int), struct sigaction& previous) {
  sigaction(signalNumber, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signalNumber, &action, nullptr);
}

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t held = EndingSignalSet();
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

void EndingSignalsHeld::Release() {
  if (held_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  held_ = false;
}

RemovedOnEndingSignal::RemovedOnEndingSignal() {
  for (std::size_t i = 0; i < kEndingSignalCount; i++) {
    CatchUnlessIgnored(kEndingSignals[i], removeAndReraise, previous_[i]);
  }
}

RemovedOnEndingSignal::~RemovedOnEndingSignal() {
  const EndingSignalsHeld held;
  Clear();
  for (std::size_t i = 0; i < kEndingSignalCount; i++) {
    sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }
}

void RemovedOnEndingSignal::Add(const char* path) {
  if (static_cast<std::size_t>(trackedCount) == kCapacity) return;
  trackedFiles[trackedCount] = path;
  trackedCount = trackedCount + 1;
}

void RemovedOnEndingSignal::Clear() { trackedCount = 0; }
