// Helpers shared by the test programs: temporary files and running the real qz executable.
#ifndef QZ_TESTS_TESTSUPPORT_H
#define QZ_TESTS_TESTSUPPORT_H

#include <cstdio>
#include <string>
#include <vector>

namespace qztest {

// The program's fixed failure messages.
constexpr char kOpenInputError[] = "Could not open input file.\n";
constexpr char kReadError[] = "Error in reading input data.\n";
constexpr char kScalingError[] = "Error in calculating item parameter scalings.\n";
constexpr char kOpenOutputError[] = "Could not open output file.\n";
constexpr char kWriteError[] = "Could not write output file.\n";

// Path of the built qz executable and of the source tree (examples/ lives there).
std::string QzPath();
std::string SourcePath(const std::string& relative);

// A fresh directory under the system's temporary directory, removed with its files on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes `contents` byte for byte to path()/name and returns the full path.
  std::string Write(const std::string& name, const std::string& contents) const;
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole contents of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// The lines of a text (a last piece without a line feed is kept as a line).
std::vector<std::string> SplitLines(const std::string& text);

// The shipped example inputs: examples/forms.txt (no ability sections) and forms_full.txt.
std::string ExampleInput();
std::string FullExampleInput();

// The 20 lines of the report of examples/forms.txt read as `inputName`, with the divisor N.
std::vector<std::string> ExampleReportLines(const std::string& inputName);

// Opens `contents` as a read-only stream (a temporary file); the caller closes it.
std::FILE* StreamOf(const std::string& contents);

// Opens `contents` as the read end of a pipe, a stream whose position cannot be saved; the caller
// closes it. `contents` must fit in the pipe's buffer (64 KiB).
std::FILE* PipeOf(const std::string& contents);

// Item parameter columns of one form, rows in link order.
struct Form {
  std::vector<double> a, b, c;
};

// Five realistic link items on a new form.
Form NewForm();
// Old-form estimates of the same items that no transformation matches exactly.
Form NoisyOldForm();
// The items of x carried exactly to the scale slope * theta + intercept.
Form Carried(const Form& x, double slope, double intercept);
// Mean/Mean coefficients of the two forms, summing the rows in order as the program does.
void MeanMean(const Form& x, const Form& y, double& slope, double& intercept);

// Makes a fatal numeric report throw instead of ending the test program, so that only the test
// at fault fails.
void ThrowOnFatalNumericReport();

struct RunResult {
  int status = -1;        // exit status, or -1 when the child did not exit normally
  int signal = 0;         // terminating signal, when it did not
  bool timedOut = false;  // killed after the time limit
  std::string out;        // standard output
  std::string err;        // standard error
};

// How the child's standard streams and user are set up, beyond the defaults (standard input a
// pipe carrying `input`, standard output and error captured, the test's own user).
struct ChildSetup {
  bool closeStdin = false;
  bool closeStdout = false;
  std::string stdoutPath;       // standard output on this file instead of captured
  bool dropPrivileges = false;  // run as the unprivileged user 65534 when started as root
};

// Exit statuses of a child that could not be set up as asked.
constexpr int kCannotDropPrivileges = 126;
constexpr int kCannotExec = 127;

// Runs qz with `args` in working directory `cwd` (empty: the current one), `input` on its
// standard input through a pipe, and a time limit in seconds after which it is killed.
RunResult RunQz(const std::vector<std::string>& args, const std::string& input = "",
                const std::string& cwd = "", int timeLimitSeconds = 60,
                const ChildSetup& setup = {});

// Runs `program` (a path) with `args` as RunQz runs qz.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input = "", const std::string& cwd = "",
                     int timeLimitSeconds = 60, const ChildSetup& setup = {});

}  // namespace qztest

#endif  // QZ_TESTS_TESTSUPPORT_H
