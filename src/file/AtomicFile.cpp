#include "file/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

namespace {

// Links followed before a name is taken as it is (the kernel itself gives up after 40).
constexpr int kMaxSymbolicLinks = 40;
// Names tried for the temporary file before giving up: a clash with a stranger's file is rare,
// so running out means the directory refuses new files, not bad luck.
constexpr int kMaxTemporaryNameTries = 100;
// Letters of the random part of a temporary file's name.
constexpr int kRandomLetters = 8;
// Mode of a new file before the umask, as fopen(name, "w") creates it.
constexpr mode_t kNewFileMode = 0666;
// Mode of a temporary file standing in for an existing one until it gets that file's bits.
constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kPermissionBits = 07777;

std::string directoryOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a name finally refers to: each symbolic link on the last component is replaced by its
// contents (relative ones read from the link's directory). A name that is no link, does not exist
// or cannot be examined is returned as it is; the open then decides.
std::string resolveSymbolicLinks(const std::string& name) {
  std::string path = name;
  for (int depth = 0; depth < kMaxSymbolicLinks; depth++) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char contents[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), contents, sizeof contents);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof contents)) return path;
    const std::string link(contents, static_cast<std::size_t>(length));
    path = link[0] == '/' ? link : directoryOf(path) + "/" + link;
  }
  return path;
}

// Random letters for a temporary name, drawn from the clock, the process and a counter, so two
// processes (or two outputs of one process) rarely pick the same name; O_EXCL settles the rest.
std::string randomLetters() {
  static std::uint64_t counter = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t state =
      static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
      (static_cast<std::uint64_t>(getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15u);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string letters;
  for (int i = 0; i < kRandomLetters; i++) {
    state = state * 6364136223846793005u + 1442695040888963407u;  // one step of an LCG
    letters += kLetters[(state >> 33) % (sizeof kLetters - 1)];
  }
  return letters;
}

// Creates a new, uniquely named file in `directory` with `mode` (the umask applies) and stores its
// name; -1 when none can be made.
int createTemporaryFile(const std::string& directory, mode_t mode, std::string& tempPath) {
  for (int attempt = 0; attempt < kMaxTemporaryNameTries; attempt++) {
    const std::string candidate = directory + "/.qz-" + randomLetters() + ".tmp";
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      tempPath = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// A stream on fd, or null (fd closed) when there is none.
std::FILE* streamOf(int fd) {
  std::FILE* stream = fdopen(fd, "w");
  if (stream == nullptr) close(fd);
  return stream;
}

// Opens the target itself for writing, as fopen(name, "w") would but without waiting on a named
// pipe nobody reads (that open fails); the stream then blocks as usual. A regular file is emptied.
std::FILE* openDirectly(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || fstat(fd, &info) != 0 ||
      (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0)) {
    close(fd);
    return nullptr;
  }
  return streamOf(fd);
}

// A temporary file beside the target with the existing file's permission bits, or with the
// umask's mode for a new name; null when none can be made (nothing is left behind then).
std::FILE* openTemporary(const std::string& target, const struct stat* existing,
                         std::string& tempPath) {
  const int fd =
      createTemporaryFile(directoryOf(target), existing ? kPrivateMode : kNewFileMode, tempPath);
  if (fd < 0) return nullptr;
  if (existing != nullptr && fchmod(fd, existing->st_mode & kPermissionBits) != 0) {
    close(fd);
    unlink(tempPath.c_str());
    tempPath.clear();
    return nullptr;
  }
  std::FILE* stream = streamOf(fd);
  if (stream == nullptr) {
    unlink(tempPath.c_str());
    tempPath.clear();
  }
  return stream;
}

// An existing regular file may be replaced only by someone who may write it: the open says so
// exactly as it would for a write in place (permissions, a read-only mount, ...).
bool mayWrite(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void removeTemporary(AtomicOutput& output) {
  if (!output.tempPath.empty()) unlink(output.tempPath.c_str());
  output.tempPath.clear();
}

}  // namespace

bool OpenAtomicOutput(const char* name, AtomicOutput& output) {
  output = AtomicOutput{};
  if (name == nullptr || *name == '\0') return false;
  output.targetPath = resolveSymbolicLinks(name);
  struct stat info;
  const bool exists = stat(output.targetPath.c_str(), &info) == 0;
  const bool isNewName = !exists && errno == ENOENT;
  if (exists && !S_ISREG(info.st_mode)) {
    output.stream = openDirectly(output.targetPath);
  } else if (exists) {
    if (!mayWrite(output.targetPath)) return false;
    output.stream = openTemporary(output.targetPath, &info, output.tempPath);
    if (output.stream == nullptr) output.stream = openDirectly(output.targetPath);
  } else if (isNewName) {
    output.stream = openTemporary(output.targetPath, nullptr, output.tempPath);
  } else {
    output.stream = openDirectly(output.targetPath);  // fails as the name cannot be examined
  }
  return output.stream != nullptr;
}

bool CommitAtomicOutput(AtomicOutput& output) {
  if (output.stream == nullptr) return false;
  std::FILE* stream = output.stream;
  output.stream = nullptr;
  bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
  // A temporary file must be on the disk before its name replaces the old file's, or a crash
  // could leave an empty file where a whole one was.
  if (written && !output.tempPath.empty()) written = fsync(fileno(stream)) == 0;
  written = std::fclose(stream) == 0 && written;
  if (written && !output.tempPath.empty()) {
    written = std::rename(output.tempPath.c_str(), output.targetPath.c_str()) == 0;
    if (written) output.tempPath.clear();
  }
  removeTemporary(output);
  return written;
}

void AbandonAtomicOutput(AtomicOutput& output) {
  if (output.stream != nullptr) std::fclose(output.stream);
  output.stream = nullptr;
  removeTemporary(output);
}
