#include "link/input/ReadInput.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "file/FileUtil.h"
#include "link/input/InputCheck.h"
#include "linking/ReadIRTScaleData.h"

namespace qz {
namespace {

// Size of one copy step from a stream that cannot be positioned.
constexpr std::size_t kCopyChunk = 65536;

// Copies `from` to its end into a new anonymous temporary file, positioned at its start; null when
// a read or a write fails.
std::FILE* CopyToTemporary(std::FILE* from, std::string& error) {
  std::FILE* copy = std::tmpfile();
  if (copy == nullptr) {
    error = std::string("cannot make a temporary copy: ") + std::strerror(errno);
    return nullptr;
  }
  char chunk[kCopyChunk];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, from)) > 0) {
    if (std::fwrite(chunk, 1, n, copy) != n) break;
  }
  const bool failed = std::ferror(from) != 0 || std::ferror(copy) != 0 || std::fflush(copy) != 0;
  if (failed) {
    error = "cannot be read to its end";
    std::fclose(copy);
    return nullptr;
  }
  std::rewind(copy);
  return copy;
}

ItemList ItemsOf(std::int32_t n, const ItemName* names, const ItemParamTable table) {
  ItemList items;
  if (table[0] == nullptr) return items;
  std::size_t nameBytes = 0;
  for (std::int32_t i = 0; i < n; ++i) nameBytes += std::strlen(names[i]);
  items.reserve(static_cast<std::size_t>(n), nameBytes);
  for (std::int32_t i = 0; i < n; ++i) {
    items.AppendThreePL(names[i], std::strlen(names[i]), table[0][i], table[1][i], table[2][i]);
  }
  return items;
}

AbilitySection SectionOf(std::int32_t n, const ThetaDistribution thetas) {
  AbilitySection section;
  if (thetas[0] == nullptr) return section;
  section.present = true;
  section.points = std::vector<double>(thetas[0], thetas[0] + n);
  if (thetas[1] != nullptr) section.weights = std::vector<double>(thetas[1], thetas[1] + n);
  return section;
}

// One reading of a stream by the classic reader: its tables, released on every path.
struct ClassicTables {
  std::int32_t nNew = 0, nOld = 0, nThetasNew = 0, nThetasOld = 0;
  ItemName* newNames = nullptr;
  ItemName* linkNames = nullptr;
  ItemParamTable newItemParam = {}, oldItemParam = {}, newCommonParam = {};
  ThetaDistribution newThetas = {}, oldThetas = {};
  ReadStop stop;  // where the reading stopped, when it failed
  std::int16_t status = kReadFailed;

  ClassicTables(std::FILE* stream, const ReadOptions& options) {
    status = ReadScalingData(1, &stream, nNew, nOld, nThetasNew, nThetasOld, newNames, linkNames,
                             newItemParam, oldItemParam, newCommonParam, newThetas, oldThetas,
                             options, &stop);
  }
  ~ClassicTables() {
    ReleaseScalingData(newNames, newItemParam, oldItemParam, newCommonParam, newThetas, oldThetas,
                       &linkNames);
  }
  ClassicTables(const ClassicTables&) = delete;
  ClassicTables& operator=(const ClassicTables&) = delete;
};

// Reads the stream with the classic reader into `input`; true on the reader's success. Each table
// is released as soon as its items are copied, so that a large form's tables and lists are never
// all held at once.
bool ReadTables(std::FILE* stream, LinkInput& input) {
  ClassicTables tables(stream, ReadOptions{});
  if (tables.status != kReadOk) return false;
  ItemName* noNames = nullptr;
  input.newCommon = ItemsOf(tables.nOld, tables.linkNames, tables.newCommonParam);
  ReleaseItemTables(tables.newCommonParam, noNames);
  input.linkItems = ItemsOf(tables.nOld, tables.linkNames, tables.oldItemParam);
  ReleaseItemTables(tables.oldItemParam, tables.linkNames);
  input.newItems = ItemsOf(tables.nNew, tables.newNames, tables.newItemParam);
  ReleaseItemTables(tables.newItemParam, tables.newNames);
  input.newThetas = SectionOf(tables.nThetasNew, tables.newThetas);
  input.oldThetas = SectionOf(tables.nThetasOld, tables.oldThetas);
  return true;
}

// True for a line of white space only (its line end included).
bool IsBlankLine(const std::string& line) {
  return line.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// The whole next line of `stream`, line feed included; false at the end of the stream.
bool NextLine(std::FILE* stream, std::string& line) {
  line.clear();
  int ch;
  while ((ch = std::getc(stream)) != EOF) {
    line += static_cast<char>(ch);
    if (ch == '\n') break;
  }
  return !line.empty();
}

// Reads the stream from `start` with the classic reader, without the blank lines that end a
// section or the file (copied byte for byte into a temporary file otherwise); true on success.
bool ReadWithoutEndBlanks(std::FILE* stream, const std::fpos_t& start, LinkInput& input) {
  std::FILE* copy = std::tmpfile();
  if (copy == nullptr || std::fsetpos(stream, &start) != 0) {
    if (copy != nullptr) std::fclose(copy);
    return false;
  }
  std::string line, blanks;
  bool inSection = false;
  while (NextLine(stream, line)) {
    if (inSection && IsBlankLine(line)) {
      blanks += line;  // kept only when a row follows
      continue;
    }
    const bool header = line[0] == '$';
    if (!header) std::fwrite(blanks.data(), 1, blanks.size(), copy);
    blanks.clear();
    inSection = inSection || header;
    std::fwrite(line.data(), 1, line.size(), copy);
  }
  const bool copied = std::ferror(stream) == 0 && std::fflush(copy) == 0;
  std::rewind(copy);
  const bool read = copied && ReadTables(copy, input);
  std::fclose(copy);
  return read;
}

ReadOutcome Failure(std::int32_t line, const std::string& message) {
  ReadOutcome outcome;
  outcome.problems.push_back({InputProblem::Severity::error, line, message});
  return outcome;
}

// Line `number` (from 1) of the stream read from `start`, as the reader's buffer holds it.
std::string LineAt(std::FILE* stream, const std::fpos_t& start, std::int32_t number) {
  char line[kLineBufferSize] = "";
  if (std::fsetpos(stream, &start) != 0) return line;
  for (std::int32_t n = 0; n < number && ReadWholeLine(stream, line, kLineBufferSize) >= 0;) ++n;
  return line;
}

// Why no item section was read, when `header` (at `lineNumber`) is the header of no known kind
// that ended the reading; a carriage return on it (CRLF line ends) is named as the cause.
ReadOutcome NoItemSection(const std::string& header, std::int32_t lineNumber) {
  const std::string missing = "the old form file has no $Item_Parameters section";
  if (lineNumber == 0) return Failure(0, missing);
  const std::string text = header.substr(0, header.find_first_of("\r\n"));
  const bool crlf = text.size() < header.size() && header[text.size()] == '\r';
  return Failure(lineNumber, missing + " before the header '" + text + (crlf ? "\\r" : "") +
                                 "', of no known kind, which ends the reading" +
                                 (crlf ? "; it ends with a carriage return (CRLF line ends): save "
                                         "the file with LF line ends"
                                       : ""));
}

std::string SectionFault(std::int16_t kind) {
  if (kind == kSectionNewThetas || kind == kSectionLinkThetas) {
    return "the ability section of the old form file cannot be read: it needs at least one row, "
           "and every row the same one or two numbers";
  }
  return "the item section of the old form file cannot be read: it needs at least one row, and "
         "every row a name and three numbers";
}

}  // namespace

std::FILE* OpenLinkInput(const std::string& name, std::string& error) {
  if (name == kStandardInputName) return CopyToTemporary(stdin, error);
  std::FILE* stream = std::fopen(name.c_str(), "r");
  if (stream == nullptr) {
    error = std::string("cannot be opened: ") + std::strerror(errno);
    return nullptr;
  }
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) {
    error = std::string("cannot be examined: ") + std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    error = "is a directory, not an input file";
  } else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    // A device may read without end (/dev/zero), and its copy would fill the disk.
    error = "is a device, not an input file: give a file, a pipe, or - for standard input";
  } else if (S_ISREG(info.st_mode)) {
    return stream;
  } else {
    std::FILE* copy = CopyToTemporary(stream, error);
    std::fclose(stream);
    return copy;
  }
  std::fclose(stream);
  return nullptr;
}

ReadOutcome ReadLinkInput(std::FILE* stream, const std::string& inputName, LinkInput& input) {
  input = LinkInput{};
  input.inputName = inputName;
  ReadOutcome outcome;
  std::fpos_t start;
  if (std::fgetpos(stream, &start) != 0) {
    outcome.problems.push_back(
        {InputProblem::Severity::error, 0, "the input cannot be positioned: give a file"});
    return outcome;
  }
  // The reader first: when it succeeds, the check need not convert the ability rows again.
  bool read = ReadTables(stream, input);
  const bool rewound = std::fsetpos(stream, &start) == 0;
  if (rewound) outcome.problems = CheckLinkInput(stream, read ? &input : nullptr, true);
  // The reader fails on the blank lines that end a section; qzlink skips them.
  if (!read && rewound && !HasReaderError(outcome.problems))
    read = ReadWithoutEndBlanks(stream, start, input);
  outcome.ok = read && rewound && !HasError(outcome.problems);
  if (outcome.ok) {
    for (const InputProblem& problem : outcome.problems) {
      if (problem.severity == InputProblem::Severity::warning) input.warnings.push_back(problem);
    }
  } else {
    input = LinkInput{};
    input.inputName = inputName;
    // The check finds every failure of the reader; this stands for one it could not name.
    if (!HasError(outcome.problems)) {
      outcome.problems.insert(outcome.problems.begin(),
                              {InputProblem::Severity::error, 0, "the input could not be read"});
    }
  }
  return outcome;
}

ReadOutcome ReadOldForm(std::FILE* stream, std::vector<Item>& items) {
  items.clear();
  std::fpos_t start;
  if (std::fgetpos(stream, &start) != 0)
    return Failure(0, "the old form file cannot be positioned");
  ReadStop stop;
  {
    const ClassicTables tables(stream, ReadOptions{false});
    stop = tables.stop;
    switch (tables.status) {
      case kReadOk:
        items = ItemsOf(tables.nNew, tables.newNames, tables.newItemParam).Items();
        return ReadOutcome{true, {}};
      case kReadNoHeader:
        return Failure(0, "the old form file has no section header line (one beginning with $)");
      case kReadMissingSection:
        break;
      default:
        return Failure(stop.headerLine, SectionFault(stop.section));
    }
  }
  return NoItemSection(LineAt(stream, start, stop.headerLine), stop.headerLine);
}

ReadOutcome ReadLinkInputFile(const std::string& name, LinkInput& input) {
  std::string error;
  std::FILE* stream = OpenLinkInput(name, error);
  if (stream == nullptr) {
    input = LinkInput{};
    input.inputName = name;
    ReadOutcome outcome;
    outcome.problems.push_back({InputProblem::Severity::error, 0, error});
    return outcome;
  }
  const ReadOutcome outcome = ReadLinkInput(stream, name, input);
  std::fclose(stream);
  return outcome;
}

ReadOutcome ReadOldFormFile(const std::string& name, std::vector<Item>& items) {
  std::string error;
  std::FILE* stream = OpenLinkInput(name, error);
  if (stream == nullptr) {
    items.clear();
    ReadOutcome outcome;
    outcome.problems.push_back({InputProblem::Severity::error, 0, error});
    return outcome;
  }
  const ReadOutcome outcome = ReadOldForm(stream, items);
  std::fclose(stream);
  return outcome;
}

}  // namespace qz
