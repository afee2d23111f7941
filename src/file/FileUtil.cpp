#include "file/FileUtil.h"

#include <stdio.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// Size of GetNumLinesUntil's line buffer: the stop string is compared with a line's start.
constexpr std::int32_t kCountBufferSize = 1000;

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }
bool endsText(char ch) { return ch == '\r' || ch == '\n' || ch == '\0'; }

}  // namespace

std::int32_t ReadWholeLine(std::FILE* file, char* line, std::int32_t lineSize) {
  // getc rather than fgets: a NUL byte inside a line must not hide where the line ends. The
  // stream is locked once for the whole line rather than once per character.
  std::int32_t stored = 0;
  std::int64_t length = 0;
  int ch;
  flockfile(file);
  while ((ch = getc_unlocked(file)) != EOF) {
    if (stored < lineSize - 1) line[stored++] = static_cast<char>(ch);
    if (ch == '\n') break;
    ++length;
  }
  funlockfile(file);
  if (ch == EOF && stored == 0 && length == 0) return -1;  // like fgets: line left as it was
  line[stored] = '\0';
  return length > std::numeric_limits<std::int32_t>::max()
             ? std::numeric_limits<std::int32_t>::max()
             : static_cast<std::int32_t>(length);
}

std::int32_t GetNumLinesUntil(std::FILE* file, const char* stopstr) {
  std::fpos_t start;
  if (std::fgetpos(file, &start) != 0) return 0;
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCountBufferSize]);
  if (!buffer) return 0;

  const std::size_t nstr = stopstr == nullptr ? 0 : std::strlen(stopstr);
  std::int32_t count = 0;
  bool tooMany = false;
  while (ReadWholeLine(file, buffer.get(), kCountBufferSize) >= 0) {
    if (nstr != 0 && std::strncmp(buffer.get(), stopstr, nstr) == 0) break;
    if (count == std::numeric_limits<std::int32_t>::max()) {
      tooMany = true;
      break;
    }
    ++count;
  }

  if (std::fsetpos(file, &start) != 0 || tooMany) return 0;
  return count;
}

std::int16_t GetFields(std::int16_t maxfields, std::int16_t maxchar, const char* inpointer,
                       char* fields, char* fieldptrs[]) {
  std::int16_t nfields = 0;
  std::int32_t nchar = 0;
  const char* in = inpointer;
  char* out = fields;
  for (;;) {
    while (isBlank(*in)) ++in;
    if (endsText(*in)) return nfields;
    ++nfields;
    if (nfields > maxfields) return static_cast<std::int16_t>(nfields - 1);
    fieldptrs[nfields - 1] = out;
    while (!isBlank(*in) && !endsText(*in)) {
      if (nchar + 1 > maxchar) return static_cast<std::int16_t>(nfields - 1);
      *out++ = *in++;
      ++nchar;
    }
    if (nchar + 1 > maxchar) return static_cast<std::int16_t>(nfields - 1);
    *out++ = '\0';
    ++nchar;
    if (endsText(*in)) return nfields;
  }
}
