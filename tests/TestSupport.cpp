#include "TestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Numeric/num_recipes/nrutil.h"

namespace qztest {

std::string QzPath() { return QZ_EXECUTABLE; }

std::string SourcePath(const std::string& relative) {
  return std::string(QZ_SOURCE_DIR) + "/" + relative;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qz-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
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
  std::rewind(stream);
  return stream;
}

std::FILE* PipeOf(const std::string& contents) {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  const ssize_t written = write(fds[1], contents.data(), contents.size());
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

namespace {

[[noreturn]] void ThrowFatal() { throw std::runtime_error("fatal numeric report"); }

}  // namespace

void ThrowOnFatalNumericReport() { setNumericFatalHandler(&ThrowFatal); }

namespace {

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the child closed its input early: the rest is not wanted
    done += static_cast<size_t>(n);
  }
}

// In the child: standard streams and user as `setup` asks, then qz. Never returns.
[[noreturn]] void ExecProgram(const std::string& program, std::vector<char*>& argv, int in[2],
                         int out[2], int err[2], const std::string& cwd, const ChildSetup& setup) {
  dup2(in[0], 0);
  dup2(out[1], 1);
  dup2(err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
  if (setup.closeStdin) close(0);
  if (setup.closeStdout) close(1);
  if (!setup.stdoutPath.empty()) {
    const int file = open(setup.stdoutPath.c_str(), O_WRONLY);
    if (file < 0 || dup2(file, 1) < 0) _exit(kCannotExec);
    close(file);
  }
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(kCannotExec);
  if (setup.dropPrivileges && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
    _exit(kCannotDropPrivileges);
  }
  execv(program.c_str(), argv.data());
  _exit(kCannotExec);
}

}  // namespace

RunResult RunQz(const std::vector<std::string>& args, const std::string& input,
                const std::string& cwd, int timeLimitSeconds, const ChildSetup& setup) {
  return RunProgram(QzPath(), args, input, cwd, timeLimitSeconds, setup);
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
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  WriteAll(in[1], input);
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
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace qztest
