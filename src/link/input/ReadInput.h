// Opening and reading a linking input for the modern layer: ReadLinkInput reads through the classic
// reader and adds the input check's problems; OpenLinkInput gives the reader the seekable stream it
// needs, whatever the input is; ReadLinkInputFile and ReadOldFormFile do both for a named input.
//
// Module state: none.
#ifndef QZ_LINK_READINPUT_H
#define QZ_LINK_READINPUT_H

#include <cstdio>
#include <string>
#include <vector>

#include "link/LinkModel.h"

namespace qz {

// Outcome of reading an input file.
struct ReadOutcome {
  bool ok = false;
  std::vector<InputProblem> problems;  // errors (when !ok) and warnings, in line order
};

// Reads `stream` (seekable, open for reading) with the classic reader into `input`, its warnings
// also into input.warnings. On failure `problems` holds at least one error naming the line, as the
// input check finds it.
ReadOutcome ReadLinkInput(std::FILE* stream, const std::string& inputName, LinkInput& input);

// The name that stands for standard input.
constexpr char kStandardInputName[] = "-";

// Opens `name` for reading as a seekable stream: a regular file directly; standard input (`-`) or
// a pipe copied into an anonymous temporary file first, read to its end (a named pipe waits for
// its writer). Returns null, with `error` saying why, when it cannot be opened or read, or is a
// directory or a device. The caller closes the stream.
std::FILE* OpenLinkInput(const std::string& name, std::string& error);

// Opens `name` (OpenLinkInput) and reads it (ReadLinkInput): the input's warnings go to
// input.warnings; a file that cannot be opened is an error of line 0.
ReadOutcome ReadLinkInputFile(const std::string& name, LinkInput& input);

// Reads the old form of an equating from `stream` (seekable, open for reading) into `items`: a
// sectioned file whose $Item_Parameters section holds every item of the old form, read by the
// classic reader's walk with its rules (header kinds, a header of no kind ends the reading, a
// repeated section replaces the earlier one) but needing no $Link_Item_Parameters section; its
// other sections are checked and set aside. On failure `problems` holds one error naming the header
// line of the section at fault (0: the file as a whole) and `items` is empty.
ReadOutcome ReadOldForm(std::FILE* stream, std::vector<Item>& items);

// Opens `name` and reads it as an equating's old form (ReadOldForm).
ReadOutcome ReadOldFormFile(const std::string& name, std::vector<Item>& items);

}  // namespace qz

#endif  // QZ_LINK_READINPUT_H
