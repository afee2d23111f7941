// Helpers shared by the test programs: temporary files and running the real qz and qzlink
// executables.
#ifndef QZ_TESTS_TESTSUPPORT_H
#define QZ_TESTS_TESTSUPPORT_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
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
// Path of the built qzlink executable; empty in the test programs of the classic modules.
std::string QzlinkPath();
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

// The names in a directory (hidden ones included), sorted; empty when it cannot be read.
std::vector<std::string> DirectoryListing(const std::string& path);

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

// RLIMIT_AS cannot limit a process under AddressSanitizer (its shadow memory reserves terabytes of
// address space up front), so the allocation-failure tests that rely on it skip in that build.
#if defined(__SANITIZE_ADDRESS__)
#define QZ_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef QZ_TEST_UNDER_ASAN
#define QZ_TEST_UNDER_ASAN 0
#endif
constexpr bool kUnderAddressSanitizer = QZ_TEST_UNDER_ASAN != 0;

// A 1 GiB address-space limit for the calling process (a death-test child): far above what a test
// program maps, far below the multi-GiB requests the allocation-failure tests make.
void LimitAddressSpace();

// Bytes of heap in use (arena and mapped blocks), to show that a failed run gave back what it took.
std::size_t HeapInUse();

// Points on one ability scale and their weights.
struct WeightedPoints {
  std::vector<double> theta, weight;
};

// qzlink's default quadrature written from its definition: 41 equally spaced points on [-4, 4]
// with standard-normal density weights normalised to sum 1.
WeightedPoints PlainQuadrature41();

// c + (1 - c) / (1 + exp(-D a (theta - b))), written from the textbook form.
double Prob3PL(double theta, double a, double b, double c, double D);

// The characteristic-curve criteria at slope A and intercept B written as plain loops from their
// formulas (x the new form, y the old; sums over the scales the flags select, old-scale sum plus
// new-scale sum):
//   Haebara       new scale: sum_k wx_k sum_i (P(tx_k; x_i) - P(A tx_k + B; y_i))^2
//                 old scale: sum_k wy_k sum_i (P((ty_k - B) / A; x_i) - P(ty_k; y_i))^2
//   Stocking-Lord old scale: sum_k wy_k (sum_i P(ty_k; y_i) - sum_i P(ty_k; x_i / A, A x_i + B))^2
//                 new scale: sum_k wx_k (sum_i P(tx_k; x_i) - sum_i P(A tx_k + B; y_i))^2
double PlainHaebara(const Form& x, const Form& y, const WeightedPoints& newScale,
                    const WeightedPoints& oldScale, double A, double B, double D, bool useNew,
                    bool useOld);
double PlainStockingLord(const Form& x, const Form& y, const WeightedPoints& newScale,
                         const WeightedPoints& oldScale, double A, double B, double D, bool useNew,
                         bool useOld);

// The delete-one jackknife standard error of the replicates' values, written out:
// sqrt((n - 1) / n * sum (x_i - mean)^2).
double PlainJackknifeSe(const std::vector<double>& values);

// Nelder-Mead minimisation of f(A, B) from (A, B), until the simplex has shrunk below 1e-12;
// leaves the best vertex in A and B.
void NelderMead(const std::function<double(double, double)>& f, double& A, double& B);

// Makes a fatal numeric report on the calling thread throw (a std::runtime_error carrying the
// message) instead of ending the test program, so that only the test at fault fails.
void ThrowOnFatalNumericReport();

// Sets an environment variable for the children started while it lives; restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct RunResult {
  int status = -1;        // exit status, or -1 when the child did not exit normally
  int signal = 0;         // terminating signal, when it did not
  bool timedOut = false;  // killed after the time limit
  std::string out;        // standard output
  std::string err;        // standard error
};

// How the child's standard streams, limits and user are set up, beyond the defaults (standard
// input a pipe carrying `input`, standard output and error captured, the test's own user, every
// signal at its default disposition whatever this process ignores).
struct ChildSetup {
  bool closeStdin = false;
  bool closeStdout = false;
  bool stdoutToUnreadPipe = false;  // standard output a pipe whose read end is closed
  std::string stdoutPath;           // standard output on this file instead of captured
  bool dropPrivileges = false;      // run as the unprivileged user 65534 when started as root
  long fileSizeLimit = -1;          // bytes a file may grow to (RLIMIT_FSIZE); -1: unchanged
};

// Exit statuses of a child that could not be set up as asked.
constexpr int kCannotDropPrivileges = 126;
constexpr int kCannotExec = 127;

// Runs qz with `args` in working directory `cwd` (empty: the current one), `input` on its
// standard input through a pipe, and a time limit in seconds after which it is killed.
RunResult RunQz(const std::vector<std::string>& args, const std::string& input = "",
                const std::string& cwd = "", int timeLimitSeconds = 60,
                const ChildSetup& setup = {});

// The same for qzlink.
RunResult RunQzlink(const std::vector<std::string>& args, const std::string& input = "",
                    const std::string& cwd = "", int timeLimitSeconds = 60,
                    const ChildSetup& setup = {});

// The same for any program, named by its path.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input = "", const std::string& cwd = "",
                     int timeLimitSeconds = 60, const ChildSetup& setup = {});

// Changes a column that is read-only once made (a point set's shared values): `edit` changes a copy
// of its values, which then replaces it.
template <typename Values, typename Edit>
void EditValues(Values& values, Edit edit) {
  std::vector<double> copy = values;
  edit(copy);
  values = std::move(copy);
}

// Changes an item list (kept as columns): `edit` changes a vector of its items, which then
// replaces it.
template <typename Items, typename Edit>
void EditItems(Items& items, Edit edit) {
  auto copy = items.Items();
  edit(copy);
  items = copy;
}

}  // namespace qztest

#endif  // QZ_TESTS_TESTSUPPORT_H
