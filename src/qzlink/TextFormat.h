// printf-style formatting into a string, for the text writer's parts.
//
// Module state: none.
#ifndef QZ_QZLINK_TEXTFORMAT_H
#define QZ_QZLINK_TEXTFORMAT_H

#include <cstdio>
#include <string>

namespace qz {

// Formats like printf into a string; the texts are short (at most 511 bytes are kept).
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace qz

#endif  // QZ_QZLINK_TEXTFORMAT_H
