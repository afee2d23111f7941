// Fault-injection shim, loaded into the real qz with LD_PRELOAD by the allocation-failure tests.
// It replaces malloc and makes exactly one request fail: the N-th request of a given size. Every
// other request is served by the C library's own allocator. C++ operator new reaches malloc too
// (libstdc++ builds it on malloc), so a failed new (std::nothrow) is injected the same way.
//
// Environment:
//   QZ_FAIL_MALLOC_SIZE  size in bytes of the request to fail; unset: nothing fails
//   QZ_FAIL_MALLOC_NTH   which request of that size fails, counted from 1 (default 1)
//   QZ_FAIL_MALLOC_LOG   file to append one line per request to: "<size> ok" or "<size> FAIL",
//                        so a test can check which request failed and what came before it
//
// The shim itself never allocates: it reads the environment once, formats with its own digits and
// writes the log with write(2). Not for sanitizer builds, whose allocator replaces malloc itself.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

// Settings read from the environment on the first request.
bool configured = false;
bool armed = false;             // a size to fail was given
std::size_t failSize = 0;       // QZ_FAIL_MALLOC_SIZE
unsigned long failOrdinal = 1;  // QZ_FAIL_MALLOC_NTH
int logFd = -1;                 // QZ_FAIL_MALLOC_LOG, opened for appending

// Requests of failSize seen so far.
unsigned long seenOfSize = 0;

// Parses a decimal number; false for anything else (then the setting is ignored).
bool parseCount(const char* text, unsigned long& value) {
  if (text == nullptr || *text == '\0') return false;
  unsigned long result = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    result = result * 10 + static_cast<unsigned long>(*p - '0');
  }
  value = result;
  return true;
}

void configure() {
  configured = true;
  unsigned long size = 0;
  if (parseCount(std::getenv("QZ_FAIL_MALLOC_SIZE"), size)) {
    armed = true;
    failSize = size;
  }
  unsigned long ordinal = 0;
  if (parseCount(std::getenv("QZ_FAIL_MALLOC_NTH"), ordinal) && ordinal > 0) failOrdinal = ordinal;
  const char* log = std::getenv("QZ_FAIL_MALLOC_LOG");
  if (log != nullptr && *log != '\0') logFd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
}

void logRequest(std::size_t size, bool failed) {
  char text[48];
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size != 0);
  int length = 0;
  while (n > 0) text[length++] = digits[--n];
  const char* outcome = failed ? " FAIL\n" : " ok\n";
  for (const char* p = outcome; *p != '\0'; ++p) text[length++] = *p;
  ssize_t ignored = write(logFd, text, static_cast<std::size_t>(length));
  (void)ignored;
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (!configured) configure();
  bool fail = false;
  if (armed && size == failSize) fail = ++seenOfSize == failOrdinal;
  if (logFd >= 0) logRequest(size, fail);
  return fail ? nullptr : __libc_malloc(size);
}
