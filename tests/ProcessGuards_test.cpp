// The process guards both commands install: a closed standard descriptor is taken by /dev/null
// (read-only), the write signals are ignored, held ending signals wait, and an ending signal
// removes the tracked temporary files before it ends the program (unless it is ignored).
#include "file/ProcessGuards.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "TestSupport.h"

namespace {

using qztest::FileExists;
using qztest::TempDir;

TEST(ProcessGuards, AClosedStandardOutputBecomesAReadOnlyNullDevice) {
  EXPECT_EXIT(
      {
        close(STDOUT_FILENO);
        ReserveStandardStreams();
        // The next file opened does not become standard output, and writes to it fail.
        const int next = open("/dev/null", O_RDONLY);
        const bool refused = write(STDOUT_FILENO, "x", 1) == -1 && errno == EBADF;
        std::_Exit(next > STDERR_FILENO && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ProcessGuards, WriteSignalsAreIgnored) {
  EXPECT_EXIT(
      {
        IgnoreWriteSignals();
        raise(SIGPIPE);
        raise(SIGXFSZ);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ProcessGuards, AHeldSignalActsOnceReleased) {
  EXPECT_EXIT(
      {
        EndingSignalsHeld held;
        raise(SIGTERM);
        std::fputs("still running\n", stderr);
        held.Release();
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "still running");
}

TEST(ProcessGuards, AnEndingSignalRemovesTheTrackedFilesAndEndsTheProgram) {
  for (int signalNumber : kEndingSignals) {
    SCOPED_TRACE(signalNumber);
    TempDir dir;
    const std::string tracked = dir.Write("tracked.tmp", "partial");
    const std::string forgotten = dir.Write("forgotten.tmp", "whole");
    const std::string other = dir.Write("other.txt", "untouched");
    EXPECT_EXIT(
        {
          RemovedOnEndingSignal temporaries;
          temporaries.Add(forgotten.c_str());
          temporaries.Clear();
          temporaries.Add(tracked.c_str());
          raise(signalNumber);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(signalNumber), "");
    EXPECT_FALSE(FileExists(tracked));
    EXPECT_TRUE(FileExists(forgotten));
    EXPECT_TRUE(FileExists(other));
  }
}

TEST(ProcessGuards, AnIgnoredSignalStaysIgnoredAndNothingIsRemoved) {
  TempDir dir;
  const std::string tracked = dir.Write("tracked.tmp", "partial");
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        RemovedOnEndingSignal temporaries;
        temporaries.Add(tracked.c_str());
        raise(SIGHUP);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(FileExists(tracked));
}

TEST(ProcessGuards, TheCallersActionsComeBackAfterTheTracking) {
  TempDir dir;
  const std::string tracked = dir.Write("tracked.tmp", "renamed into place");
  EXPECT_EXIT(
      {
        {
          const EndingSignalsHeld held;
          RemovedOnEndingSignal temporaries;
          temporaries.Add(tracked.c_str());
          raise(SIGINT);
        }
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
  // The signal came after the tracking ended: the file is the caller's now.
  EXPECT_TRUE(FileExists(tracked));
}

}  // namespace
