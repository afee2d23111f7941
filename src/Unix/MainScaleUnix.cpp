// qz: IRT scale linking of a new test form onto an old form's ability scale.

#include "Unix/MainScaleUnix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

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

// Terminal settings saved while a key is read in raw mode; restored by restoreTerminal, also from
// a signal that ends the program meanwhile.
termios savedTerminal;
volatile std::sig_atomic_t terminalIsRaw = 0;
constexpr int kTerminalSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void fail(const char* message) { std::printf("%s", message); }

// Keeps file descriptors 0, 1 and 2 from being handed to the input or output file when the
// program was started with one of them closed: a closed standard stream is replaced by a read-only
// /dev/null, so that writes to it fail (and are detected) instead of landing in a file.
void reserveStandardStreams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDONLY) != fd) return;
  }
}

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
  if (terminalIsRaw != 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalIsRaw = 0;
  }
}

void restoreTerminalAndReraise(int signalNumber) {
  restoreTerminal();
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// One key from the terminal, without echo and without waiting for a line end. EOF when none comes.
int readTerminalKey() {
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return EOF;
  termios raw = savedTerminal;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  void (*previous[std::size(kTerminalSignals)])(int);
  for (std::size_t i = 0; i < std::size(kTerminalSignals); i++) {
    previous[i] = std::signal(kTerminalSignals[i], restoreTerminalAndReraise);
  }
  terminalIsRaw = 1;
  unsigned char key = 0;
  ssize_t got = -1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    do {
      got = read(STDIN_FILENO, &key, 1);
    } while (got < 0 && errno == EINTR);
  }
  restoreTerminal();
  for (std::size_t i = 0; i < std::size(kTerminalSignals); i++) {
    std::signal(kTerminalSignals[i], previous[i]);
  }
  return got == 1 ? key : EOF;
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
// (opening a pipe nobody writes would wait, a device can read without end).
std::FILE* openInputFile(const char* name) {
  struct stat info;
  if (stat(name, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  return std::fopen(name, "r");
}

// fopen(name, "w") that does not wait when name is a named pipe nobody reads (the open then fails);
// the stream itself blocks as usual. A regular file is emptied only once its stream exists, so a
// failure leaves an existing file as it was.
std::FILE* openOutputFile(const char* name) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* stream =
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? fdopen(fd, "w") : nullptr;
  if (stream == nullptr) {
    close(fd);
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0)) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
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

// Flushes and, for a file, closes the report's stream; false when any write to it failed.
bool finishReport(std::FILE* logFile) {
  const bool flushed = std::fflush(logFile) == 0 && std::ferror(logFile) == 0;
  if (logFile == stdout) return flushed;
  return std::fclose(logFile) == 0 && flushed;
}

}  // namespace

int main(int argc, char* argv[]) {
  reserveStandardStreams();

  RunChoices choices;
  static char typedInputName[kNameBufferSize];
  static char typedOutputName[kNameBufferSize];
  if (argc <= 1) {
    if (!runDialogue(choices, typedInputName, typedOutputName)) return kExitFailure;
  } else {
    choices = settleFromArguments(argc, argv);
  }

  std::FILE* inputFile =
      choices.ctlFileName == nullptr ? nullptr : openInputFile(choices.ctlFileName);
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

  std::FILE* logFile = stdout;
  if (choices.outputName != nullptr) {
    logFile = openOutputFile(choices.outputName);
    if (logFile == nullptr) {
      fail("Could not open output file.\n");
      return kExitFailure;
    }
  }
  std::fprintf(logFile, "QZ 1.1\nInput file: %s\n\n", choices.ctlFileName);
  WriteResults(logFile, tables.nOld, choices.useNm1, tables.newCommonParam, tables.oldItemParam,
               slopes, intercepts);
  if (!finishReport(logFile)) {
    // A report that did not reach standard output cannot carry its own failure message there.
    std::fprintf(logFile == stdout ? stderr : stdout, "Could not write output file.\n");
    return kExitFailure;
  }
  return kExitReportWritten;
}
