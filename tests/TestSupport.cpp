/*
 * Runs the programs under test as child processes and computes reference values for checking the
 * numeric code. RunQz and RunQzlink pick a program path and hand over to RunProgram, which forks,
 * lets ExecProgram rearrange the child's streams, limits and user, feeds the input and collects
 * both outputs until they close or time runs out. The reference criteria are plain loops over
 * Prob3PL, so they can be compared with a faster implementation, and NelderMead minimises such a
 * function without derivatives. Forms are parallel columns: entry i of a, b and c belongs to one
 * item, and two forms passed together must list the same items in the same order.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Numeric/num_recipes/nrutil.h"

namespace qztest {

std::string QzPath() { return QZ_EXECUTABLE; }

std::string QzlinkPath() { return QZLINK_EXECUTABLE; }

std::string SourcePath(const std::string& relative) {
  return std::string(QZ_SOURCE_DIR) + "/" + relative;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qz-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the pattern holds the real directory name only
  // after this call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken permissions away from the directory; without giving them back to the
  // owner, remove_all could not list or empty it. Both calls report through an error code because
  // a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& contents) const {
  const std::string full = File(name);
  std::ofstream out(full, std::ios::binary);
  out << contents;
  return full;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. Only
  // the pointer to the name is kept, so the name must outlive this object; a string literal does.
  if (const char* old = std::getenv(name)) old_ = old;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  // A variable that was unset is removed again rather than set to an empty string, since a child
  // can tell the two apart.
  if (old_) {
    setenv(name_, old_->c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

std::vector<std::string> DirectoryListing(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(path, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  // Directory iteration has no specified order; sorting makes listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", because start then equals the size and the
// loop ends; an empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string ExampleInput() { return ReadFile(SourcePath("examples/forms.txt")); }
std::string FullExampleInput() { return ReadFile(SourcePath("examples/forms_full.txt")); }

// The Mean/Mean column can be checked from the means above it: slope 1.1250 / 1.0125 = 1.111111,
// intercept 0.2250 - 1.111111 * (-0.0750) = 0.308333. Spacing counts, since these are whole lines.
std::vector<std::string> ExampleReportLines(const std::string& inputName) {
  return {
      "QZ 1.1",
      "Input file: " + inputName,
      "",
      "Number of common items: 4",
      "",
      "         Item Parameter Means",
      "               a         b        c",
      "New Form     1.1250  -0.0750   0.2050",
      "Old Form     1.0125   0.2250   0.2000",
      "",
      "  Item Parameter Standard Deviations",
      "               a         b        c",
      "New Form     0.2165   1.0991   0.0364",
      "Old Form     0.2012   1.1546   0.0292",
      "",
      "Transformation Functions",
      "",
      "            Stocking-Lord   Haebara   Mean/Mean  Mean/Sigma",
      "Intercept      0.000000    0.000000    0.308333    0.303784",
      "Slope          0.000000    0.000000    1.111111    1.050460",
  };
}

std::FILE* StreamOf(const std::string& contents) {
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) throw std::runtime_error("tmpfile failed");
  std::fwrite(contents.data(), 1, contents.size(), stream);
  // Rewinding flushes the written bytes and moves to the start; a stream needs such a step between
  // writing and reading.
  std::rewind(stream);
  return stream;
}

std::FILE* PipeOf(const std::string& contents) {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  const ssize_t written = write(fds[1], contents.data(), contents.size());
  // With the write end closed, the reader meets end of file after the contents instead of
  // blocking.
  close(fds[1]);
  if (written != static_cast<ssize_t>(contents.size())) {
    close(fds[0]);
    return nullptr;
  }
  return fdopen(fds[0], "r");
}

Form NewForm() {
  return {{1.20, 0.95, 1.40, 0.80, 1.10},
          {-0.80, 0.10, 0.65, 1.30, -1.45},
          {0.20, 0.18, 0.22, 0.15, 0.25}};
}

Form NoisyOldForm() {
  return {{1.10, 0.85, 1.25, 0.70, 1.00},
          {-0.55, 0.40, 0.95, 1.70, -1.20},
          {0.19, 0.18, 0.21, 0.16, 0.24}};
}

// Dividing a and moving b together keeps a * (theta - b) the same for a carried theta, so the
// curves match; c is a probability and stays. With slope 1.25 and intercept -0.4, a = 1.20, b =
// -0.80 becomes a = 0.96, b = -1.40. The slope must not be 0.
Form Carried(const Form& x, double slope, double intercept) {
  Form y = x;
  for (std::size_t i = 0; i < x.a.size(); ++i) {
    y.a[i] = x.a[i] / slope;
    y.b[i] = slope * x.b[i] + intercept;
  }
  return y;
}

void MeanMean(const Form& x, const Form& y, double& slope, double& intercept) {
  double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0;
  for (std::size_t i = 0; i < x.a.size(); ++i) {
    ax += x.a[i];
    ay += y.a[i];
    bx += x.b[i];
    by += y.b[i];
  }
  const double n = static_cast<double>(x.a.size());
  slope = (ax / n) / (ay / n);
  intercept = by / n - slope * (bx / n);
}

void LimitAddressSpace() {
  // The hard limit is lowered along with the soft one, so an unprivileged process cannot raise it
  // again; call this only in a process that is about to end.
  const rlim_t limit = rlim_t{1} << 30;
  rlimit lim{limit, limit};
  setrlimit(RLIMIT_AS, &lim);
}

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  // Blocks that malloc maps separately are not part of uordblks, so they are added.
  return info.uordblks + info.hblkhd;
}

// At theta = b the result is halfway between c and 1, such as 0.6 for c = 0.2. Far below b the
// exponential may overflow to infinity, and the quotient is then 0 and the result c.
double Prob3PL(double theta, double a, double b, double c, double D) {
  return c + (1.0 - c) / (1.0 + std::exp(-D * a * (theta - b)));
}

WeightedPoints PlainQuadrature41() {
  WeightedPoints q;
  double total = 0.0;
  for (int k = 0; k <= 40; ++k) {
    // The step is 0.2, and k = 20 lands exactly on 0. The density's constant factor is left out
    // below because dividing by the total cancels it.
    q.theta.push_back(-4.0 + 8.0 * k / 40.0);
    q.weight.push_back(std::exp(-0.5 * q.theta.back() * q.theta.back()));
    total += q.weight.back();
  }
  for (double& weight : q.weight) weight /= total;
  return q;
}

// Differences are squared item by item, so opposite errors of two items cannot cancel: 0.1 and
// -0.1 at a point of weight 1 add 0.02. A flag that is off ends its loop at once, and that scale
// adds 0. A must not be 0.
double PlainHaebara(const Form& x, const Form& y, const WeightedPoints& newScale,
                    const WeightedPoints& oldScale, double A, double B, double D, bool useNew,
                    bool useOld) {
  double total = 0.0;
  for (std::size_t k = 0; useNew && k < newScale.theta.size(); ++k) {
    const double t = newScale.theta[k];
    for (std::size_t i = 0; i < x.a.size(); ++i) {
      const double d =
          Prob3PL(t, x.a[i], x.b[i], x.c[i], D) - Prob3PL(A * t + B, y.a[i], y.b[i], y.c[i], D);
      total += newScale.weight[k] * d * d;
    }
  }
  for (std::size_t k = 0; useOld && k < oldScale.theta.size(); ++k) {
    const double t = oldScale.theta[k];
    for (std::size_t i = 0; i < x.a.size(); ++i) {
      const double d =
          Prob3PL((t - B) / A, x.a[i], x.b[i], x.c[i], D) - Prob3PL(t, y.a[i], y.b[i], y.c[i], D);
      total += oldScale.weight[k] * d * d;
    }
  }
  return total;
}

// For the values 1, 2, 3 the mean is 2 and the squares sum to 2, so the result is sqrt(2 / 3 * 2),
// about 1.155. A single value gives 0.
double PlainJackknifeSe(const std::vector<double>& values) {
  double mean = 0.0;
  for (double value : values) mean += value;
  mean /= static_cast<double>(values.size());
  double sum = 0.0;
  for (double value : values) sum += (value - mean) * (value - mean);
  const double n = static_cast<double>(values.size());
  return std::sqrt((n - 1.0) / n * sum);
}

// Here the items are summed before squaring, so differences of 0.1 and -0.1 at one point cancel to
// 0, unlike in PlainHaebara.
double PlainStockingLord(const Form& x, const Form& y, const WeightedPoints& newScale,
                         const WeightedPoints& oldScale, double A, double B, double D, bool useNew,
                         bool useOld) {
  double total = 0.0;
  for (std::size_t k = 0; useOld && k < oldScale.theta.size(); ++k) {
    const double t = oldScale.theta[k];
    double tOld = 0.0, tNewCarried = 0.0;
    for (std::size_t i = 0; i < x.a.size(); ++i) {
      tOld += Prob3PL(t, y.a[i], y.b[i], y.c[i], D);
      // Carrying the item to the old scale equals carrying the point back, as a / A * (t - A b -
      // B) = a * ((t - B) / A - b).
      tNewCarried += Prob3PL(t, x.a[i] / A, A * x.b[i] + B, x.c[i], D);
    }
    total += oldScale.weight[k] * (tOld - tNewCarried) * (tOld - tNewCarried);
  }
  for (std::size_t k = 0; useNew && k < newScale.theta.size(); ++k) {
    const double t = newScale.theta[k];
    double tNew = 0.0, tOldSeen = 0.0;
    for (std::size_t i = 0; i < x.a.size(); ++i) {
      tNew += Prob3PL(t, x.a[i], x.b[i], x.c[i], D);
      tOldSeen += Prob3PL(A * t + B, y.a[i], y.b[i], y.c[i], D);
    }
    total += newScale.weight[k] * (tNew - tOldSeen) * (tNew - tOldSeen);
  }
  return total;
}

// Keeps three vertices sorted by value and tries to replace the worst, v[2], by points on the line
// through it and the midpoint of the other two. The best vertex is given up only for a lower one,
// so the result is never above the start for finite values. It finds a local minimum; the
// iteration cap ends a search that does not shrink.
void NelderMead(const std::function<double(double, double)>& f, double& A, double& B) {
  struct Vertex {
    double A, B, f;
  };
  auto at = [&f](double a, double b) { return Vertex{a, b, f(a, b)}; };
  std::vector<Vertex> v = {at(A, B), at(A + 0.1, B), at(A, B + 0.1)};
  auto byValue = [](const Vertex& l, const Vertex& r) { return l.f < r.f; };
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::sort(v.begin(), v.end(), byValue);
    const double size = std::max(std::fabs(v[1].A - v[0].A) + std::fabs(v[1].B - v[0].B),
                                 std::fabs(v[2].A - v[0].A) + std::fabs(v[2].B - v[0].B));
    if (size < 1e-12) break;
    const double cA = (v[0].A + v[1].A) / 2, cB = (v[0].B + v[1].B) / 2;
    // In one coordinate, with midpoint 1 and worst vertex 0.7, the reflected point is 1.3, the
    // expanded one 1.6 and the contracted one 0.85.
    const Vertex reflected = at(2 * cA - v[2].A, 2 * cB - v[2].B);
    if (reflected.f < v[0].f) {
      const Vertex expanded = at(3 * cA - 2 * v[2].A, 3 * cB - 2 * v[2].B);
      v[2] = expanded.f < reflected.f ? expanded : reflected;
    } else if (reflected.f < v[1].f) {
      v[2] = reflected;
    } else {
      const Vertex contracted = at((cA + v[2].A) / 2, (cB + v[2].B) / 2);
      if (contracted.f < v[2].f) {
        v[2] = contracted;
      } else {
        // No trial helped, so both other vertices move halfway to the best one, which stays.
        for (int j = 1; j < 3; ++j) v[j] = at((v[0].A + v[j].A) / 2, (v[0].B + v[j].B) / 2);
      }
    }
  }
  // Needed when the cap ends the loop, because the last replacement has not been sorted in yet.
  std::sort(v.begin(), v.end(), byValue);
  A = v[0].A;
  B = v[0].B;
}

namespace {

[[noreturn]] void ThrowFatal(const char* message) {
  throw std::runtime_error(std::string("fatal numeric report: ") + message);
}

}  // namespace

void ThrowOnFatalNumericReport() { setNumericFatalHandler(&ThrowFatal); }

namespace {

// A pipe may take only part of the data per call, hence the loop. A closed reader shows up as a
// failed write only while SIGPIPE is ignored, which RunProgram arranges first.
void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the child closed its input early: the rest is not wanted
    done += static_cast<size_t>(n);
  }
}

// In the child: standard streams and user as `setup` asks, then the program. Never returns.
[[noreturn]] void ExecProgram(const std::string& program, std::vector<char*>& argv, int in[2],
                              int out[2], int err[2], const std::string& cwd,
                              const ChildSetup& setup) {
  dup2(in[0], 0);
  dup2(out[1], 1);
  dup2(err[1], 2);
  // The child must not keep in[1]: holding a write end of its own standard input, it would never
  // see end of file.
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
  // This process ignores SIGPIPE (see RunQz); qz must meet the dispositions a shell gives it.
  for (int signalNumber : {SIGPIPE, SIGXFSZ}) signal(signalNumber, SIG_DFL);
  // The requests in setup come after the default streams are in place, so they override them.
  if (setup.closeStdin) close(0);
  if (setup.closeStdout) close(1);
  if (setup.stdoutToUnreadPipe) {
    int unread[2];
    if (pipe(unread) != 0 || dup2(unread[1], 1) < 0) _exit(kCannotExec);
    close(unread[0]);
    close(unread[1]);
  }
  if (setup.fileSizeLimit >= 0) {
    const rlimit limit = {static_cast<rlim_t>(setup.fileSizeLimit),
                          static_cast<rlim_t>(setup.fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kCannotExec);
  }
  if (!setup.stdoutPath.empty()) {
    // Opened without O_CREAT or O_TRUNC, so the path must exist and its contents are not cleared.
    // This happens before privileges are dropped, as does the change of directory.
    const int file = open(setup.stdoutPath.c_str(), O_WRONLY);
    if (file < 0 || dup2(file, 1) < 0) _exit(kCannotExec);
    close(file);
  }
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(kCannotExec);
  // The user ID goes last, because after setuid the process may no longer change its groups.
  if (setup.dropPrivileges && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
    _exit(kCannotDropPrivileges);
  }
  execv(program.c_str(), argv.data());
  // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied from the
  // parent by fork.
  _exit(kCannotExec);
}

}  // namespace

RunResult RunQz(const std::vector<std::string>& args, const std::string& input,
                const std::string& cwd, int timeLimitSeconds, const ChildSetup& setup) {
  return RunProgram(QzPath(), args, input, cwd, timeLimitSeconds, setup);
}

RunResult RunQzlink(const std::vector<std::string>& args, const std::string& input,
                    const std::string& cwd, int timeLimitSeconds, const ChildSetup& setup) {
  return RunProgram(QzlinkPath(), args, input, cwd, timeLimitSeconds, setup);
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::string& cwd, int timeLimitSeconds,
                     const ChildSetup& setup) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) ExecProgram(program, argv, in, out, err, cwd, setup);
  // The parent drops the child's ends; while it held out[1] or err[1], reading would never reach
  // end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Otherwise a child that exits without reading its input would kill the test program. The
  // setting is process-wide and stays after the return.
  signal(SIGPIPE, SIG_IGN);
  WriteAll(in[1], input);
  // Tells the child that its input is complete.
  close(in[1]);

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int openPipes = 2;
  while (openPipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // poll skips negative descriptors, which marks a finished stream. A hang-up also sets
      // revents, so the read below gets to see the end of file.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  // Descriptors are still open here only when the loop was left early, by the time limit or a
  // failed poll.
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  // Collects the child so that no zombie remains. A normal exit sets status, a fatal signal sets
  // signal; after a time-out kill, status usually stays -1 and signal is SIGKILL.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace qztest
