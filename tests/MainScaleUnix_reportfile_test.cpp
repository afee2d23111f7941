// The report file in a hostile environment, through the real qz: a full disk, a file-size limit,
// a pipe nobody reads, concurrent runs on one name and an output that is the input. A run that
// fails leaves an existing file byte for byte and mode for mode as it was, creates no new name and
// leaves no temporary file; a run that succeeds leaves exactly one whole report.
//
// Every run is a child under a time limit far above the milliseconds it takes: hitting it means a
// hang. No limit here is a benchmark.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using qztest::DirectoryListing;
using qztest::ExampleInput;
using qztest::FullExampleInput;
using qztest::kOpenOutputError;
using qztest::kWriteError;
using qztest::ReadFile;
using qztest::RunQz;
using qztest::RunResult;
using qztest::SplitLines;
using qztest::TempDir;

constexpr int kTimeLimitSeconds = 30;

const char kSentinel[] = "an earlier report that must survive\n";

mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The report of `input` read under the name `inputName`, as qz prints it to standard output.
std::string ReportOf(const std::string& input, const std::string& inputName,
                     const std::vector<std::string>& options = {}) {
  TempDir dir;
  dir.Write(inputName, input);
  std::vector<std::string> args = options;
  args.push_back(inputName);
  const RunResult r = RunQz(args, "", dir.path(), kTimeLimitSeconds);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return r.out;
}

void ExpectWriteFailure(const RunResult& r) {
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, 0) << "ended by a signal";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kWriteError);
  EXPECT_EQ(r.err, "");
}

// In `folder`: an existing output old.txt with mode 0604, and a new name. `run` writes the report
// to the name it gets and must fail for both; afterwards old.txt has its bytes and mode, and the
// folder holds no new name and no temporary file.
template <typename Run>
void ExpectFailedWritesLeaveTheFolder(const std::string& folder, Run run) {
  const std::string old = folder + "/old.txt";
  std::FILE* file = std::fopen(old.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(kSentinel, file);
  ASSERT_EQ(std::fclose(file), 0);
  ASSERT_EQ(chmod(old.c_str(), 0604), 0);
  const std::vector<std::string> before = DirectoryListing(folder);
  {
    SCOPED_TRACE("existing file");
    ExpectWriteFailure(run(old));
  }
  {
    SCOPED_TRACE("new name");
    ExpectWriteFailure(run(folder + "/new.txt"));
  }
  EXPECT_EQ(ReadFile(old), kSentinel);
  EXPECT_EQ(ModeOf(old), 0604u);
  EXPECT_EQ(DirectoryListing(folder), before) << "a new name or a temporary file was left";
}

// A tmpfs of 8 KiB mounted on a fresh directory while the object lives (only where this process
// may mount: as root, mostly).
class SmallFilesystem {
 public:
  explicit SmallFilesystem(const std::string& path) : path_(path) {
    std::filesystem::create_directory(path_);
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8k") == 0;
  }
  ~SmallFilesystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;
  bool mounted() const { return mounted_; }

  // Writes a filler file until the filesystem is full; true when it is.
  bool Fill() const {
    const int fd = open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const std::string block(512, 'f');
    ssize_t n = 0;
    while ((n = write(fd, block.data(), block.size())) > 0) {
    }
    const bool full = n < 0 && errno == ENOSPC;
    close(fd);
    return full;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST(QzReportFile, FullDiskLeavesTheOldFileAndNoNewOne) {
  TempDir dir;
  dir.Write("in.txt", FullExampleInput());
  const SmallFilesystem small(dir.File("small"));
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
  // The old file first, then the rest of the space taken.
  dir.Write("small/old.txt", kSentinel);
  ASSERT_TRUE(small.Fill());
  ExpectFailedWritesLeaveTheFolder(dir.File("small"), [&dir](const std::string& output) {
    return RunQz({"in.txt", output}, "", dir.path(), kTimeLimitSeconds);
  });
}

// A file-size limit smaller than the report: the write fails instead of SIGXFSZ ending the run.
TEST(QzReportFile, FileSizeLimitIsAWriteError) {
  TempDir dir;
  dir.Write("in.txt", FullExampleInput());
  qztest::ChildSetup limited;
  limited.fileSizeLimit = 100;
  ExpectFailedWritesLeaveTheFolder(dir.path(), [&](const std::string& output) {
    return RunQz({"in.txt", output}, "", dir.path(), kTimeLimitSeconds, limited);
  });
  // A report to standard output on a file says so on standard error.
  dir.Write("stdout.txt", "");
  limited.stdoutPath = dir.File("stdout.txt");
  const RunResult r = RunQz({"in.txt"}, "", dir.path(), kTimeLimitSeconds, limited);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kWriteError);
}

TEST(QzReportFile, ReplacedFileKeepsItsModeAndNewFileGetsTheUmasks) {
  const std::string report = ReportOf(FullExampleInput(), "in.txt");
  TempDir dir;
  dir.Write("in.txt", FullExampleInput());
  const std::string old = dir.Write("old.txt", kSentinel);
  ASSERT_EQ(chmod(old.c_str(), 0640), 0);
  const mode_t previousMask = umask(077);  // the children inherit it
  const RunResult replaced = RunQz({"in.txt", "old.txt"}, "", dir.path(), kTimeLimitSeconds);
  const RunResult created = RunQz({"in.txt", "new.txt"}, "", dir.path(), kTimeLimitSeconds);
  umask(previousMask);
  EXPECT_EQ(replaced.status, 0) << replaced.out;
  EXPECT_EQ(created.status, 0) << created.out;
  EXPECT_EQ(ReadFile(old), report);
  EXPECT_EQ(ModeOf(old), 0640u);
  EXPECT_EQ(ReadFile(dir.File("new.txt")), report);
  EXPECT_EQ(ModeOf(dir.File("new.txt")), 0600u);  // 0666 & ~077
  EXPECT_EQ(DirectoryListing(dir.path()),
            (std::vector<std::string>{"in.txt", "new.txt", "old.txt"}));
}

TEST(QzReportFile, SymbolicLinkKeepsPointingAtTheReport) {
  const std::string report = ReportOf(FullExampleInput(), "in.txt");
  TempDir dir;
  dir.Write("in.txt", FullExampleInput());
  ASSERT_EQ(mkdir(dir.File("reports").c_str(), 0755), 0);
  dir.Write("reports/last.txt", kSentinel);
  ASSERT_EQ(symlink("reports/last.txt", dir.File("link").c_str()), 0);
  const RunResult r = RunQz({"in.txt", "link"}, "", dir.path(), kTimeLimitSeconds);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link")));
  EXPECT_EQ(ReadFile(dir.File("reports/last.txt")), report);
  EXPECT_EQ(DirectoryListing(dir.File("reports")), std::vector<std::string>{"last.txt"});
  EXPECT_EQ(DirectoryListing(dir.path()), (std::vector<std::string>{"in.txt", "link", "reports"}));
}

// `qz in.txt | (exec 0<&-; ...)`: the report cannot reach standard output.
TEST(QzReportFile, ReportToAPipeNobodyReadsIsAWriteError) {
  TempDir dir;
  dir.Write("in.txt", FullExampleInput());
  qztest::ChildSetup unread;
  unread.stdoutToUnreadPipe = true;
  const RunResult r = RunQz({"in.txt"}, "", dir.path(), kTimeLimitSeconds, unread);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, 0) << "ended by a signal";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kWriteError);
}

// The dialogue's prompts go to a pipe nobody reads; the answers still come and the report file is
// written.
TEST(QzReportFile, DialogueWithUnreadPromptsStillWritesTheReport) {
  const std::string reportN = ReportOf(FullExampleInput(), "in.txt");
  const std::string reportNm1 = ReportOf(FullExampleInput(), "in.txt", {"-m1"});
  ASSERT_NE(reportN, reportNm1);
  TempDir dir;
  dir.Write("in.txt", FullExampleInput());
  qztest::ChildSetup unread;
  unread.stdoutToUnreadPipe = true;
  for (const auto& [answers, expected] :
       {std::pair<std::string, std::string>{"in.txt out.txt\nn", reportN},
        std::pair<std::string, std::string>{"in.txt\nout.txt\nx", reportNm1}}) {
    const RunResult r = RunQz({}, answers, dir.path(), kTimeLimitSeconds, unread);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0) << "ended by a signal";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(dir.File("out.txt")), expected);
  }
}

// Starts qz with `args` in `cwd`, its standard streams on /dev/null and its signals at their
// defaults; returns its process id (or -1).
pid_t StartQuietQz(const std::vector<std::string>& args, const std::string& cwd) {
  const std::string program = qztest::QzPath();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  signal(SIGPIPE, SIG_DFL);
  const int null = open("/dev/null", O_RDWR);
  if (null < 0 || chdir(cwd.c_str()) != 0) _exit(qztest::kCannotExec);
  for (int fd = 0; fd <= 2; fd++) dup2(null, fd);
  execv(program.c_str(), argv.data());
  _exit(qztest::kCannotExec);
}

int WaitForExit(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two runs writing one name at the same time: a short report (no ability sections) and a long
// one (a longer input name). Whatever the order, the file is one of the two, whole.
TEST(QzReportFile, ConcurrentRunsLeaveOneWholeReport) {
  constexpr int kTries = 150;
  const std::string shortName = "s.txt";
  const std::string longName = "a_much_longer_input_name_for_a_longer_report_line.txt";
  const std::string shortReport = ReportOf(ExampleInput(), shortName);
  const std::string longReport = ReportOf(FullExampleInput(), longName);
  ASSERT_LT(shortReport.size(), longReport.size());
  TempDir dir;
  dir.Write(shortName, ExampleInput());
  dir.Write(longName, FullExampleInput());
  int shortLast = 0;
  int longLast = 0;
  for (int i = 0; i < kTries; i++) {
    const pid_t first = StartQuietQz({longName, "out.txt"}, dir.path());
    const pid_t second = StartQuietQz({shortName, "out.txt"}, dir.path());
    ASSERT_EQ(WaitForExit(first), 0);
    ASSERT_EQ(WaitForExit(second), 0);
    const std::string report = ReadFile(dir.File("out.txt"));
    ASSERT_TRUE(report == shortReport || report == longReport) << "try " << i << ":\n" << report;
    (report == shortReport ? shortLast : longLast)++;
  }
  EXPECT_EQ(shortLast + longLast, kTries);
  EXPECT_EQ(DirectoryListing(dir.path()),
            (std::vector<std::string>{longName, "out.txt", shortName}));
}

// The output named as the input, through every kind of path, is refused before anything is
// written; the input stays as it was.
TEST(QzReportFile, OutputThatIsTheInputIsRefused) {
  TempDir dir;
  const std::string input = FullExampleInput();
  dir.Write("in.txt", input);
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("in.txt", dir.File("link").c_str()), 0);
  ASSERT_EQ(link(dir.File("in.txt").c_str(), dir.File("hard").c_str()), 0);
  const std::vector<std::string> before = DirectoryListing(dir.path());
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string answers;  // for the dialogue
    std::string out;
  };
  const std::string dialogue =
      "\nPlease enter the input filename:\nPlease enter the output filename:\nUse N or N-1 for "
      "sd calculation? (Press N or n for N and others for N-1)\n using N.";
  const std::vector<Case> cases = {
      {"same name", {"in.txt", "in.txt"}, "", kOpenOutputError},
      {"./name", {"in.txt", "./in.txt"}, "", kOpenOutputError},
      {"through a directory", {"in.txt", "sub/../in.txt"}, "", kOpenOutputError},
      {"absolute path", {"in.txt", dir.File("in.txt")}, "", kOpenOutputError},
      {"symbolic link", {"in.txt", "link"}, "", kOpenOutputError},
      {"link as input", {"link", "in.txt"}, "", kOpenOutputError},
      {"hard link", {"in.txt", "hard"}, "", kOpenOutputError},
      {"with -m1", {"-m1", "hard", "./link"}, "", kOpenOutputError},
      {"dialogue", {}, "in.txt ./in.txt\nn", dialogue + kOpenOutputError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult r = RunQz(c.args, c.answers, dir.path(), kTimeLimitSeconds);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir.File("in.txt")), input);
    EXPECT_EQ(DirectoryListing(dir.path()), before);
  }
  // A copy is another file: it is replaced as usual.
  dir.Write("copy.txt", input);
  const RunResult copy = RunQz({"in.txt", "copy.txt"}, "", dir.path(), kTimeLimitSeconds);
  EXPECT_EQ(copy.status, 0) << copy.out;
  EXPECT_EQ(SplitLines(ReadFile(dir.File("copy.txt"))).size(), 20u);
}

// A signal that ends the run while the report file is written (sent by a shim at the moment the
// temporary file is synced) takes effect only once the temporary file has been renamed into
// place: the run ends by the signal, the file holds the whole new report, nothing is left behind.
TEST(QzReportFile, SignalDuringTheWriteLeavesNoTemporaryFile) {
#ifndef QZ_SIGNAL_IN_SYNC
  GTEST_SKIP() << "no signal shim in sanitizer builds";
#else
  const std::string report = ReportOf(FullExampleInput(), "in.txt");
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signalNumber);
    TempDir dir;
    dir.Write("in.txt", FullExampleInput());
    dir.Write("out.txt", kSentinel);
    RunResult r;
    {
      const qztest::ScopedEnv preload("LD_PRELOAD", QZ_SIGNAL_IN_SYNC);
      const qztest::ScopedEnv signal("QZ_SIGNAL_IN_SYNC", std::to_string(signalNumber));
      r = RunQz({"in.txt", "out.txt"}, "", dir.path(), kTimeLimitSeconds);
    }
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, signalNumber) << "status " << r.status << "\n" << r.out << r.err;
    EXPECT_EQ(ReadFile(dir.File("out.txt")), report);
    EXPECT_EQ(DirectoryListing(dir.path()), (std::vector<std::string>{"in.txt", "out.txt"}));
  }
#endif
}

}  // namespace
