// qz: IRT scale linking of a new test form onto an old form's ability scale.

#include "Unix/MainScaleUnix.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "file/AtomicFile.h"
#include "file/ProcessGuards.h"
#include "linking/ReadIRTScaleData.h"
#include "linking/irtscale.h"

namespace {

// A typed name holds at most 255 characters: the buffers are 256 bytes.
constexpr int kNameBufferSize = 256;

// The reader's outputs, held by the driver for the whole run and never released before the
// process ends.
struct LinkingTables {
  std::int32_t nNew = 0;
  std::int32_t nOld = 0;
  std::int32_t nThetasNew = 0;
  std::int32_t nThetasOld = 0;
  ItemName* newNames = nullptr;
  ItemParamTable newItemParam = {};
  ItemParamTable oldItemParam = {};
  ItemParamTable newCommonParam = {};
  ThetaDistribution newThetas = {};
  ThetaDistribution oldThetas = {};
};
LinkingTables tables;

// What one run does, settled from the command line or the console dialogue.
struct RunChoices {
  const char* ctlFileName = nullptr;  // input file, as given; none leaves nothing to open
  const char* outputName = nullptr;   // report file; none sends the report to standard output
  std::int32_t useNm1 = 0;            // 1: standard deviations divide by N - 1
};

// Terminal settings while a key is read: savedTerminal as found, keyTerminal without echo and line
// editing. Set by readTerminalKey before readingKey becomes 1; read by the signal handlers, which
// restore savedTerminal before the program ends or stops and keyTerminal when it continues.
termios savedTerminal;
termios keyTerminal;
volatile std::sig_atomic_t readingKey = 0;
// Bytes taken by one read of the key: a key that sends several bytes at once (an arrow key's
// escape sequence, a letter outside ASCII) is read whole and only its first byte counts.
constexpr std::size_t kKeyReadSize = 32;

// The identity of a file: the same device and inode is the same file, whatever its name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

void fail(const char* message) { std::printf("%s", message); }

// The first argument selects the divisor N - 1 when it starts with "-m1"; then come the input name
// and, only when exactly one more name follows, the output name.
RunChoices settleFromArguments(int argc, char* argv[]) {
  RunChoices choices;
  int first = 1;
  if (std::strncmp(argv[1], "-m1", 3) == 0) {
    choices.useNm1 = 1;
    first = 2;
  }
  const int names = argc - first;
  if (names >= 1) choices.ctlFileName = argv[first];
  if (names == 2) choices.outputName = argv[first + 1];
  return choices;
}

void prompt(const char* text) {
  std::printf("%s", text);
  std::fflush(stdout);
}

// Reads one blank-delimited word of at most 255 characters into buffer. False at the end of the
// input or for a longer word (whose rest is not taken as the next answer).
bool readName(char buffer[kNameBufferSize]) {
  if (std::scanf("%255s", buffer) != 1) return false;
  const int next = std::getchar();
  if (next == EOF) return true;
  std::ungetc(next, stdin);
  return std::isspace(next) != 0;
}

void restoreTerminal() {
  if (readingKey != 0) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

void restoreTerminalAndReraise(int signalNumber) {
  restoreTerminal();
  readingKey = 0;
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// Puts the terminal back in key mode when the program continues after a stop (by any signal).
void resumeKeyMode(int) {
  const int savedErrno = errno;
  if (readingKey != 0) tcsetattr(STDIN_FILENO, TCSANOW, &keyTerminal);
  errno = savedErrno;
}

// A stop (Ctrl-Z) gives the terminal back as it was, stops the program by the default action
// right here, and once the program is continued (or the stop was discarded) returns to key mode.
void restoreTerminalAndStop(int signalNumber) {
  const int savedErrno = errno;
  restoreTerminal();
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);  // pending until unblocked: this signal is blocked in its handler
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signalNumber);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  std::signal(signalNumber, restoreTerminalAndStop);
  resumeKeyMode(signalNumber);
  errno = savedErrno;
}

// The caller's actions for the signals the key read catches, put back when it ends.
struct CallerSignalActions {
  struct sigaction ending[kEndingSignalCount];
  struct sigaction stop;
  struct sigaction resume;
};

// The ending signals are caught while a key is read (unless the caller ignores them) so that the
// terminal is restored first; a stop and a continue give the terminal back and take it again.
void catchKeySignals(CallerSignalActions& caller) {
  for (std::size_t i = 0; i < kEndingSignalCount; i++) {
    CatchUnlessIgnored(kEndingSignals[i], restoreTerminalAndReraise, caller.ending[i]);
  }
  CatchUnlessIgnored(SIGTSTP, restoreTerminalAndStop, caller.stop);
  CatchUnlessIgnored(SIGCONT, resumeKeyMode, caller.resume);
}

// Restores the terminal and the caller's actions; signals arriving meanwhile wait until both are
// back, then act as the caller set them.
void endKeyMode(const CallerSignalActions& caller) {
  sigset_t held = EndingSignalSet(), unheld;
  sigaddset(&held, SIGTSTP);
  sigaddset(&held, SIGCONT);
  sigprocmask(SIG_BLOCK, &held, &unheld);
  restoreTerminal();
  readingKey = 0;
  sigaction(SIGCONT, &caller.resume, nullptr);
  sigaction(SIGTSTP, &caller.stop, nullptr);
  for (std::size_t i = 0; i < kEndingSignalCount; i++) {
    sigaction(kEndingSignals[i], &caller.ending[i], nullptr);
  }
  sigprocmask(SIG_SETMASK, &unheld, nullptr);
}

// One key from the terminal, without echo and without waiting for a line end. EOF when none comes.
int readTerminalKey() {
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return EOF;
  keyTerminal = savedTerminal;
  keyTerminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keyTerminal.c_cc[VMIN] = 1;
  keyTerminal.c_cc[VTIME] = 0;
  CallerSignalActions caller;
  catchKeySignals(caller);
  readingKey = 1;
  unsigned char keys[kKeyReadSize] = {};
  ssize_t got = -1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keyTerminal) == 0) {
    do {
      got = read(STDIN_FILENO, keys, sizeof keys);
    } while (got < 0 && errno == EINTR);
  }
  endKeyMode(caller);
  return got >= 1 ? keys[0] : EOF;
}

// The key from a pipe or file: the rest of the line after the output name is skipped and the key
// is the next character. EOF when the input ends first.
int readScriptedKey() {
  int ch;
  while ((ch = std::getchar()) != EOF && ch != '\n') {
  }
  return ch == EOF ? EOF : std::getchar();
}

// The console dialogue of a run without arguments; false (with the failure printed) when an
// answer is missing or too long.
bool runDialogue(RunChoices& choices, char inputName[kNameBufferSize],
                 char outputName[kNameBufferSize]) {
  prompt("\nPlease enter the input filename:");
  if (!readName(inputName)) {
    fail("Could not open input file.\n");
    return false;
  }
  prompt("\nPlease enter the output filename:");
  if (!readName(outputName)) {
    fail("Could not open output file.\n");
    return false;
  }
  choices.ctlFileName = inputName;
  choices.outputName = outputName;

  prompt("\nUse N or N-1 for sd calculation?");
  prompt(" (Press N or n for N and others for N-1)\n");
  const int key = isatty(STDIN_FILENO) ? readTerminalKey() : readScriptedKey();
  if (key == 'N' || key == 'n') {
    prompt(" using N.");
  } else {
    choices.useNm1 = 1;
    prompt(" using N-1.");
  }
  return true;
}

// The input must be a regular file: a directory, a named pipe or a device holds no sectioned text
// (opening a pipe nobody writes would wait, a device can read without end). Its identity is kept
// so that the report never replaces it.
std::FILE* openInputFile(const char* name, FileIdentity& identity) {
  struct stat info;
  if (stat(name, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  std::FILE* stream = std::fopen(name, "r");
  if (stream != nullptr && fstat(fileno(stream), &info) == 0) {
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
  }
  return stream;
}

// True when name (symbolic links followed) is the file `identity` describes: through the same
// name, another path, a link or a hard link.
bool isSameFile(const char* name, const FileIdentity& identity) {
  struct stat info;
  return stat(name, &info) == 0 && info.st_dev == identity.device && info.st_ino == identity.inode;
}

// Column heads and the two rows of one table of moments (a, b, c).
void WriteItemMoments(std::FILE* logFile, const double newMoments[3], const double oldMoments[3]) {
  std::fprintf(logFile, "               a         b        c\n");
  std::fprintf(logFile, "New Form  %9.4lf%9.4lf%9.4lf\n", newMoments[0], newMoments[1],
               newMoments[2]);
  std::fprintf(logFile, "Old Form  %9.4lf%9.4lf%9.4lf\n\n", oldMoments[0], oldMoments[1],
               oldMoments[2]);
}

// Lines 4 to 20 of the report. The moments are computed again from the same rows, count and
// divisor as the coefficients were.
void WriteResults(std::FILE* logFile, std::int32_t nitems, std::int32_t optionM1,
                  const ItemParamTable newCommonParam, const ItemParamTable oldParam,
                  const double slopes[4], const double intercepts[4]) {
  std::fprintf(logFile, "Number of common items: %ld\n\n", static_cast<long>(nitems));
  double newMeans[3], newSd[3], oldMeans[3], oldSd[3];
  ItemParamMoments(nitems, optionM1, newCommonParam, newMeans, newSd);
  ItemParamMoments(nitems, optionM1, oldParam, oldMeans, oldSd);
  std::fprintf(logFile, "         Item Parameter Means\n");
  WriteItemMoments(logFile, newMeans, oldMeans);
  std::fprintf(logFile, "  Item Parameter Standard Deviations\n");
  WriteItemMoments(logFile, newSd, oldSd);
  std::fprintf(logFile, "Transformation Functions\n\n");
  std::fprintf(logFile, "            Stocking-Lord   Haebara   Mean/Mean  Mean/Sigma\n");
  std::fprintf(logFile, "Intercept    %10.6lf  %10.6lf", intercepts[0], intercepts[1]);
  std::fprintf(logFile, "  %10.6lf  %10.6lf\n", intercepts[2], intercepts[3]);
  std::fprintf(logFile, "Slope        %10.6lf  %10.6lf", slopes[0], slopes[1]);
  std::fprintf(logFile, "  %10.6lf  %10.6lf\n", slopes[2], slopes[3]);
}

// The header and lines 4 to 20 of the report.
void writeReport(std::FILE* logFile, const RunChoices& choices, const double slopes[4],
                 const double intercepts[4]) {
  std::fprintf(logFile, "QZ 1.1\nInput file: %s\n\n", choices.ctlFileName);
  WriteResults(logFile, tables.nOld, choices.useNm1, tables.newCommonParam, tables.oldItemParam,
               slopes, intercepts);
}

// The report on standard output; false when any write to it failed.
bool writeReportToStandardOutput(const RunChoices& choices, const double slopes[4],
                                 const double intercepts[4]) {
  writeReport(stdout, choices, slopes, intercepts);
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  ReserveStandardStreams();
  IgnoreWriteSignals();

  RunChoices choices;
  static char typedInputName[kNameBufferSize];
  static char typedOutputName[kNameBufferSize];
  if (argc <= 1) {
    if (!runDialogue(choices, typedInputName, typedOutputName)) return kExitFailure;
  } else {
    choices = settleFromArguments(argc, argv);
  }

  FileIdentity input;
  std::FILE* inputFile =
      choices.ctlFileName == nullptr ? nullptr : openInputFile(choices.ctlFileName, input);
  if (inputFile == nullptr) {
    fail("Could not open input file.\n");
    return kExitFailure;
  }
  const std::int16_t readStatus =
      ReadScalingData(1, &inputFile, tables.nNew, tables.nOld, tables.nThetasNew, tables.nThetasOld,
                      tables.newNames, tables.newItemParam, tables.oldItemParam,
                      tables.newCommonParam, tables.newThetas, tables.oldThetas);
  std::fclose(inputFile);
  if (readStatus != kReadOk) {
    fail("Error in reading input data.\n");
    return kExitFailure;
  }

  double slopes[4];
  double intercepts[4];
  if (CalculateScalings(tables.nOld, tables.nThetasNew, tables.nThetasOld, tables.newCommonParam,
                        tables.oldItemParam, tables.newThetas, tables.oldThetas, choices.useNm1,
                        slopes, intercepts) != 0) {
    fail("Error in calculating item parameter scalings.\n");
    return kExitFailure;
  }

  if (choices.outputName == nullptr) {
    if (writeReportToStandardOutput(choices, slopes, intercepts)) return kExitReportWritten;
    // A report that did not reach standard output cannot carry its own failure message there.
    std::fprintf(stderr, "Could not write output file.\n");
    return kExitFailure;
  }
  // Held while the temporary report file exists, so that it is renamed or removed before a
  // signal ends the program.
  EndingSignalsHeld held;
  AtomicOutput output;
  if (isSameFile(choices.outputName, input) || !OpenAtomicOutput(choices.outputName, output)) {
    fail("Could not open output file.\n");
    return kExitFailure;
  }
  // A device or a pipe written directly may block for long: it stays interruptible.
  if (output.tempPath.empty()) held.Release();
  writeReport(output.stream, choices, slopes, intercepts);
  if (!CommitAtomicOutput(output)) {
    fail("Could not write output file.\n");
    return kExitFailure;
  }
  return kExitReportWritten;
}
