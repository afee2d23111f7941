// The atomic output helper: a regular file is replaced only by a whole, closed new file, with its
// permission bits; every failure leaves the old file as it was, no new name and no temporary file.
#include "file/AtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using qztest::FileExists;
using qztest::ReadFile;
using qztest::TempDir;

// The two texts differ in content and length, so comparing a whole file with either one also
// catches a mixture or a cut-off copy.
const char kOld[] = "the old contents, which must survive a failure\n";
const char kNew[] = "the new contents\n";

// Names in a directory, sorted.
std::vector<std::string> Listing(const std::string& directory) {
  // The iterator leaves out "." and ".." but returns other dot names, so a leftover temporary
  // shows up even under a hidden name. Its order is unspecified, hence the sort before the
  // comparisons.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  // The mask drops the file type bits: 0100640 & 07777 is 0640. A failed stat gives 0, which
  // matches none of the modes expected here, so a missing file fails the check.
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Opens `path`, writes `text` and commits; the result of the commit (false when the open failed).
bool WriteAtomically(const std::string& path, const std::string& text) {
  AtomicOutput output;
  if (!OpenAtomicOutput(path.c_str(), output)) return false;
  // The result of the write is ignored on purpose: a short or failed write has to come out in the
  // commit's result, which FailedWriteLeavesTheOldFileAndNoTemporary depends on.
  std::fputs(text.c_str(), output.stream);
  return CommitAtomicOutput(output);
}

// Sets the process's umask for one test and puts the old one back.
class UmaskFor {
 public:
  // umask() sets the new mask and returns the old one in a single call. The mask belongs to the
  // whole process, so it must be put back before another test creates files.
  explicit UmaskFor(mode_t mask) : previous_(umask(mask)) {}
  ~UmaskFor() { umask(previous_); }

 private:
  mode_t previous_;
};

// Limits the size of files this process writes, with SIGXFSZ ignored so that a write past the
// limit fails instead of ending the test; both are put back afterwards.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    // The signal is ignored before the limit goes down, since its default action ends the process.
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    // Only the soft limit changes. An unprivileged process may raise that again up to the hard
    // limit, but could not restore a lowered hard limit.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The reverse of the constructor's order: the limit is lifted while the signal is still
    // ignored.
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

TEST(AtomicFile, NewNameAppearsOnlyAtTheCommitWithTheUmasksMode) {
  const UmaskFor mask(027);
  TempDir dir;
  const std::string target = dir.File("report.txt");
  AtomicOutput output;
  ASSERT_TRUE(OpenAtomicOutput(target.c_str(), output));
  EXPECT_EQ(output.targetPath, target);
  ASSERT_FALSE(output.tempPath.empty());
  // The temporary must share the target's directory, because a rename cannot cross file systems.
  EXPECT_EQ(std::filesystem::path(output.tempPath).parent_path(), dir.path());
  std::fputs(kNew, output.stream);
  // Without the flush the text could still sit in the stream's buffer, and the checks before the
  // commit would prove less.
  std::fflush(output.stream);
  EXPECT_FALSE(FileExists(target)) << "the name exists before the commit";
  // The single entry is the temporary file, as the target was just shown to be absent.
  EXPECT_EQ(Listing(dir.path()).size(), 1u);
  ASSERT_TRUE(CommitAtomicOutput(output));
  EXPECT_EQ(ReadFile(target), kNew);
  EXPECT_EQ(ModeOf(target), 0640u);  // 0666 & ~027
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"report.txt"});
}

TEST(AtomicFile, ExistingFileKeepsItsPermissionBits) {
  // Under this mask a newly created file would get 0666 & ~022 = 0644, so the 0666 case passes
  // only if the old bits are set explicitly. The same holds for the execute bits of 0751.
  const UmaskFor mask(022);
  for (mode_t mode : {0600u, 0640u, 0604u, 0666u, 0751u}) {
    TempDir dir;
    const std::string target = dir.Write("report.txt", kOld);
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(WriteAtomically(target, kNew));
    EXPECT_EQ(ReadFile(target), kNew);
    EXPECT_EQ(ModeOf(target), mode) << std::oct << mode;
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"report.txt"});
  }
}

TEST(AtomicFile, OldFileIsUntouchedUntilTheCommit) {
  TempDir dir;
  const std::string target = dir.Write("report.txt", kOld);
  struct stat before;
  ASSERT_EQ(stat(target.c_str(), &before), 0);
  AtomicOutput output;
  ASSERT_TRUE(OpenAtomicOutput(target.c_str(), output));
  std::fputs(kNew, output.stream);
  std::fflush(output.stream);
  // The new text has already been flushed, so reading the old one here shows that it went to
  // another file.
  EXPECT_EQ(ReadFile(target), kOld);
  ASSERT_TRUE(CommitAtomicOutput(output));
  struct stat after;
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  // Old and new file exist side by side until the rename, so the new one cannot have been given
  // the old inode number.
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place instead of replaced";
  EXPECT_EQ(ReadFile(target), kNew);
}

TEST(AtomicFile, AbandonLeavesTheOldFileAndCreatesNoName) {
  TempDir dir;
  const std::string existing = dir.Write("old.txt", kOld);
  const std::string fresh = dir.File("new.txt");
  for (const std::string& target : {existing, fresh}) {
    AtomicOutput output;
    ASSERT_TRUE(OpenAtomicOutput(target.c_str(), output));
    std::fputs(kNew, output.stream);
    AbandonAtomicOutput(output);
    EXPECT_EQ(output.stream, nullptr);
  }
  EXPECT_EQ(ReadFile(existing), kOld);
  // Checked after both rounds: neither "new.txt" nor a temporary of either round may be left.
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"old.txt"});
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const std::string existing = dir.Write("old.txt", kOld);
  ASSERT_EQ(chmod(existing.c_str(), 0640), 0);
  const std::string fresh = dir.File("new.txt");
  const std::string big(100000, 'x');
  {
    // 100,000 bytes against a limit of 4,096, so the write fails part way. The inner block
    // restores the limit before the files are examined.
    const FileSizeLimit limit(4096);
    EXPECT_FALSE(WriteAtomically(existing, big));
    EXPECT_FALSE(WriteAtomically(fresh, big));
  }
  EXPECT_EQ(ReadFile(existing), kOld);
  EXPECT_EQ(ModeOf(existing), 0640u);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"old.txt"});
}

TEST(AtomicFile, FailedRenameRemovesTheTemporary) {
  TempDir dir;
  const std::string target = dir.Write("report.txt", kOld);
  AtomicOutput output;
  ASSERT_TRUE(OpenAtomicOutput(target.c_str(), output));
  // The temporary is already open when the target changes below, so the failure arises in the
  // commit and not in the open.
  std::fputs(kNew, output.stream);
  // The target becomes a directory that is not empty: no file can be renamed over it.
  ASSERT_EQ(unlink(target.c_str()), 0);
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  dir.Write("report.txt/inside", kOld);
  EXPECT_FALSE(CommitAtomicOutput(output));
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(ReadFile(dir.File("report.txt/inside")), kOld);
}

TEST(AtomicFile, SymbolicLinksKeepPointingAtTheReplacedFile) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("links").c_str(), 0755), 0);
  const std::string file = dir.Write("data/report.txt", kOld);
  // links/first -> second (relative) -> ../data/report.txt (relative to links/).
  ASSERT_EQ(symlink("second", dir.File("links/first").c_str()), 0);
  ASSERT_EQ(symlink("../data/report.txt", dir.File("links/second").c_str()), 0);
  // An absolute link beside the file.
  ASSERT_EQ(symlink(file.c_str(), dir.File("absolute").c_str()), 0);
  for (const std::string& name : {dir.File("links/first"), dir.File("absolute")}) {
    // Each round writes the link's own name as the text, so the second round cannot pass on what
    // the first one left in the file.
    ASSERT_TRUE(WriteAtomically(name, name));
    EXPECT_EQ(ReadFile(file), name);
    std::error_code error;
    // is_symlink looks at the link itself: a rename onto the link's name would have left a regular
    // file there.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("links/first"), error));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("links/second"), error));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("absolute"), error));
  }
  EXPECT_EQ(Listing(dir.File("data")), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(Listing(dir.File("links")), (std::vector<std::string>{"first", "second"}));
}

TEST(AtomicFile, DanglingLinkCreatesItsTarget) {
  TempDir dir;
  // The relative target is resolved against the link's directory, and nothing called "made.txt"
  // exists there yet.
  ASSERT_EQ(symlink("made.txt", dir.File("link").c_str()), 0);
  ASSERT_TRUE(WriteAtomically(dir.File("link"), kNew));
  EXPECT_EQ(ReadFile(dir.File("made.txt")), kNew);
  std::error_code error;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link"), error));
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"link", "made.txt"}));
}

TEST(AtomicFile, DevicesAreWrittenDirectly) {
  AtomicOutput output;
  ASSERT_TRUE(OpenAtomicOutput("/dev/null", output));
  // An empty tempPath marks output written straight to its target, with no rename at the commit.
  EXPECT_TRUE(output.tempPath.empty());
  std::fputs(kNew, output.stream);
  EXPECT_TRUE(CommitAtomicOutput(output));
  // A device that refuses the write: the failure is reported.
  ASSERT_TRUE(OpenAtomicOutput("/dev/full", output));
  EXPECT_TRUE(output.tempPath.empty());
  // Writes to /dev/full fail with ENOSPC, but a text this short can wait in the stream's buffer,
  // so the error may first appear when the commit flushes it.
  std::fputs(kNew, output.stream);
  EXPECT_FALSE(CommitAtomicOutput(output));
}

TEST(AtomicFile, PipeWithAReaderIsWrittenDirectly) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // One thread holds both ends. O_NONBLOCK lets the read end open without a writer, and having it
  // open first gives the writer its reader.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(WriteAtomically(fifo, kNew));
  char buffer[64] = {};
  // kNew takes 18 bytes with its terminating null, so 17 are expected. Reading at most 63 into the
  // zeroed buffer keeps it terminated for the string comparison.
  EXPECT_EQ(read(reader, buffer, sizeof buffer - 1), static_cast<ssize_t>(sizeof kNew - 1));
  EXPECT_STREQ(buffer, kNew);
  close(reader);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"fifo"});
}

TEST(AtomicFile, PipeNobodyReadsFailsAtOnce) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  AtomicOutput output;
  // A blocking write-only open of a FIFO waits for a reader, whereas a non-blocking one fails with
  // ENXIO.
  EXPECT_FALSE(OpenAtomicOutput(fifo.c_str(), output));  // a wait would hang the test here
  EXPECT_EQ(output.stream, nullptr);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"fifo"});
}

TEST(AtomicFile, NamesThatCannotBeOpenedCreateNothing) {
  TempDir dir;
  dir.Write("plain", kOld);
  // In turn: an empty name, a missing parent directory, a parent that is a regular file, and a
  // directory as the target itself.
  for (const std::string& name :
       {std::string(), dir.File("missing/report.txt"), dir.File("plain/report.txt"), dir.path()}) {
    AtomicOutput output;
    EXPECT_FALSE(OpenAtomicOutput(name.c_str(), output)) << name;
    EXPECT_EQ(output.stream, nullptr);
  }
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"plain"});
  EXPECT_EQ(ReadFile(dir.File("plain")), kOld);
}

TEST(AtomicFile, CommitWithoutAnOpenStreamFails) {
  AtomicOutput output;
  EXPECT_FALSE(CommitAtomicOutput(output));
}

// Runs `job` in a child process as the unprivileged user 65534 (the test runs as root or that
// user cannot be taken: skipped); the child's exit status.
template <typename Job>
int RunUnprivileged(Job job) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because a process that has given up root may no longer change it.
    // Without root the job runs as the current user. 125 is kJobCannotStart below.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    // _exit skips the exit handlers and stream flushing inherited from the parent, so a job has to
    // commit its output itself.
    _exit(job());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which equals none of the job statuses and so fails the
  // test.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Exit statuses of the unprivileged jobs below.
constexpr int kJobAsExpected = 0;
constexpr int kJobWrong = 1;
constexpr int kJobCannotStart = 125;

TEST(AtomicFile, WritableFileInADirectoryWithoutRoomIsWrittenInPlace) {
  TempDir dir;
  // The other user must be able to pass through this directory to reach the file.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("locked").c_str(), 0755), 0);
  const std::string target = dir.Write("locked/report.txt", kOld);
  ASSERT_EQ(chmod(target.c_str(), 0666), 0);
  // Locked last, once the file is in place. The file stays writable (0666), but no temporary can
  // be created beside it. Root ignores these bits, hence the child process.
  ASSERT_EQ(chmod(dir.File("locked").c_str(), 0555), 0);
  struct stat before;
  ASSERT_EQ(stat(target.c_str(), &before), 0);
  const int status = RunUnprivileged([&target] {
    AtomicOutput output;
    if (!OpenAtomicOutput(target.c_str(), output) || !output.tempPath.empty()) return kJobWrong;
    std::fputs(kNew, output.stream);
    return CommitAtomicOutput(output) ? kJobAsExpected : kJobWrong;
  });
  // Unlocked before the skip or any check can leave the test, so that the directory's entry can be
  // removed again without root.
  chmod(dir.File("locked").c_str(), 0755);
  if (status == kJobCannotStart) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(status, kJobAsExpected);
  struct stat after;
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  // The same inode number shows that the file was rewritten and not replaced, the opposite of
  // OldFileIsUntouchedUntilTheCommit.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(target), kNew);
  EXPECT_EQ(Listing(dir.File("locked")), std::vector<std::string>{"report.txt"});
}

TEST(AtomicFile, ReadOnlyFileIsNotReplaced) {
  TempDir dir;
  // Anyone may create and rename files here, and a rename needs no write permission on the file it
  // replaces. The refusal therefore has to come from the target's own 0444.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string target = dir.Write("report.txt", kOld);
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  const int status = RunUnprivileged([&target] {
    AtomicOutput output;
    return OpenAtomicOutput(target.c_str(), output) ? kJobWrong : kJobAsExpected;
  });
  if (status == kJobCannotStart) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(status, kJobAsExpected);
  EXPECT_EQ(ReadFile(target), kOld);
  EXPECT_EQ(ModeOf(target), 0444u);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"report.txt"});
}

}  // namespace
