// Fault-injection shim, loaded into the real qz with LD_PRELOAD by the report-file tests. It
// replaces fsync so that the process sends itself a signal at the moment a file is synced (while
// the report's temporary file exists), then syncs as usual. A test can so check what a signal
// arriving in the middle of writing the report leaves behind.
//
// Environment:
//   QZ_SIGNAL_IN_SYNC  number of the signal to send; unset or not a number: nothing is sent
//
// Not for sanitizer builds, whose runtime must come first among the loaded libraries.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int fsync(int fd) {
  const char* text = std::getenv("QZ_SIGNAL_IN_SYNC");
  char* end = nullptr;
  const long signalNumber = text == nullptr ? 0 : std::strtol(text, &end, 10);
  if (signalNumber > 0 && end != text && *end == '\0')
    kill(getpid(), static_cast<int>(signalNumber));
  return static_cast<int>(syscall(SYS_fsync, fd));
}
