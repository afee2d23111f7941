// What both commands do to their own process so that an output file is never left half-written
// or written by mistake: the standard descriptors kept from the files the program opens, the
// signals of a failed write turned into write errors, and the signals that end the program held
// back while a temporary file exists.
//
// Module state (private): the temporary files a RemovedOnEndingSignal tracks, changed only while
// the ending signals are held and read by its signal handler.
#ifndef QZ_FILE_PROCESSGUARDS_H
#define QZ_FILE_PROCESSGUARDS_H

#include <signal.h>

#include <cstddef>

// Signals that end the program by default and that a user or a supervisor sends to stop a run.
inline constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
inline constexpr std::size_t kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// Keeps file descriptors 0, 1 and 2 from being handed to an input or output file when the program
// was started with one of them closed: a closed standard stream is replaced by a read-only
// /dev/null, so that writes to it fail (and are detected) instead of landing in a file, and a read
// of it finds an empty input.
void ReserveStandardStreams();

// A write to a pipe nobody reads, or past the file-size limit, would end the program by a signal
// (SIGPIPE, SIGXFSZ); ignored, the write fails and the failure is reported like any other.
void IgnoreWriteSignals();

// The set of kEndingSignals.
sigset_t EndingSignalSet();

// Installs `handler` for `signalNumber` unless the caller has it ignored (nohup, trap ''), which
// stays so. Out: `previous`, the action found, to be put back with sigaction.
void CatchUnlessIgnored(int signalNumber, void (*handler)(int), struct sigaction& previous);

// Holds back the ending signals from construction until Release (or destruction): one that
// arrives meanwhile waits and then acts as it would have.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld() { Release(); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  void Release();

 private:
  sigset_t previous_;
  bool held_ = true;
};

// While it lives, an ending signal removes the temporary files added to it and then ends the
// program by that signal, as it would have without it (a signal the caller ignores stays ignored).
// Add and Clear must be called with the ending signals held; one object at a time.
class RemovedOnEndingSignal {
 public:
  // At most this many files are tracked.
  static constexpr std::size_t kCapacity = 8;

  RemovedOnEndingSignal();
  ~RemovedOnEndingSignal();
  RemovedOnEndingSignal(const RemovedOnEndingSignal&) = delete;
  RemovedOnEndingSignal& operator=(const RemovedOnEndingSignal&) = delete;

  // Tracks `path`, which must stay valid until Clear or destruction. Only the first kCapacity
  // files are tracked.
  void Add(const char* path);
  // Tracks no file any more (they were renamed into place or removed).
  void Clear();

 private:
  struct sigaction previous_[kEndingSignalCount];
};

#endif  // QZ_FILE_PROCESSGUARDS_H
