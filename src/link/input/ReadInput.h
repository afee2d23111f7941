// Opening and reading a linking input for the modern layer: ReadLinkInput (declared in Link.h)
// reads through the classic reader and adds the input check's problems; OpenLinkInput gives the
// reader the seekable stream it needs, whatever the input is.
//
// Module state: none.
#ifndef QZ_LINK_READINPUT_H
#define QZ_LINK_READINPUT_H

#include <cstdio>
#include <string>

namespace qz {

// The name that stands for standard input.
constexpr char kStandardInputName[] = "-";

// Opens `name` for reading as a seekable stream: a regular file directly; standard input (`-`) or
// a pipe copied into an anonymous temporary file first, read to its end (a named pipe waits for
// its writer). Returns null, with `error` saying why, when it cannot be opened or read, or is a
// directory or a device. The caller closes the stream.
std::FILE* OpenLinkInput(const std::string& name, std::string& error);

}  // namespace qz

#endif  // QZ_LINK_READINPUT_H
