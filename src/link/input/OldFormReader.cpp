#include "link/input/OldFormReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file/FileUtil.h"
#include "linking/IRTRead.h"
#include "linking/ReadIRTScaleData.h"

namespace qz {
namespace {

// The heap blocks of one section as the classic readers return them, released on every path.
struct SectionTables {
  ItemParamTable items = {nullptr, nullptr, nullptr};
  ItemName* names = nullptr;
  ThetaDistribution thetas = {nullptr, nullptr};
  ~SectionTables() {
    std::free(items[0]);
    std::free(names);
    std::free(thetas[0]);
  }
};

std::vector<Item> ItemsOf(const SectionTables& tables, std::int32_t n) {
  std::vector<Item> items(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; i++) {
    Item& item = items[static_cast<std::size_t>(i)];
    item.name = tables.names[i];
    item.a = tables.items[0][i];
    item.b = tables.items[1][i];
    item.c = tables.items[2][i];
  }
  return items;
}

// Reads the section of `kind` that starts after the header in `line`; an item section of the old
// form replaces `items`. Returns the classic reader's status.
std::int16_t ReadSection(std::int16_t kind, std::FILE* stream, char* line,
                         std::vector<Item>& items) {
  SectionTables tables;
  std::int32_t n = 0;
  if (kind == kSectionNewThetas || kind == kSectionLinkThetas) {
    return ReadThetas(stream, n, tables.thetas, line, kLineBufferSize);
  }
  const std::int16_t status =
      ReadItemParam(stream, n, tables.items, tables.names, line, kLineBufferSize);
  if (status == 0 && kind == kSectionNewItems) items = ItemsOf(tables, n);
  return status;
}

std::string SectionFault(std::int16_t kind) {
  if (kind == kSectionNewThetas || kind == kSectionLinkThetas) {
    return "the ability section of the old form file cannot be read: it needs at least one row, "
           "and every row the same one or two numbers";
  }
  return "the item section of the old form file cannot be read: it needs at least one row, and "
         "every row a name and three numbers";
}

ReadOutcome Failure(std::int32_t line, const std::string& message) {
  ReadOutcome outcome;
  outcome.problems.push_back({InputProblem::Severity::error, line, message});
  return outcome;
}

// Why no item section was read, when `header` (at `lineNumber`) is the header of no known kind
// that ended the reading; a carriage return on it (CRLF line ends) is named as the cause.
ReadOutcome NoItemSection(const char* header, std::int32_t lineNumber) {
  const std::string missing = "the old form file has no $Item_Parameters section";
  if (header[0] != '$') return Failure(0, missing);
  const std::string text(header, std::strcspn(header, "\r\n"));
  const bool crlf = header[text.size()] == '\r';
  return Failure(lineNumber, missing + " before the header '" + text + (crlf ? "\\r" : "") +
                                 "', of no known kind, which ends the reading" +
                                 (crlf ? "; it ends with a carriage return (CRLF line ends): save "
                                         "the file with LF line ends"
                                       : ""));
}

}  // namespace

ReadOutcome ReadOldForm(std::FILE* stream, std::vector<Item>& items) {
  items.clear();
  std::vector<char> buffer(kLineBufferSize);
  char* const line = buffer.data();
  std::int32_t lineNumber = 0;
  bool header = false;
  while (!header && ReadWholeLine(stream, line, kLineBufferSize) >= 0) {
    lineNumber++;
    header = line[0] == '$';
  }
  if (!header)
    return Failure(0, "the old form file has no section header line (one beginning with $)");

  bool haveItems = false;
  for (std::int16_t kind = ClassifyHeaderLine(line); kind != kSectionNone;
       kind = ClassifyHeaderLine(line)) {
    const std::int32_t headerLine = lineNumber;
    const std::int32_t rows = GetNumLinesUntil(stream, "$");
    if (ReadSection(kind, stream, line, items) != 0) {
      items.clear();
      return Failure(headerLine, SectionFault(kind));
    }
    haveItems = haveItems || kind == kSectionNewItems;
    lineNumber += rows + 1;
  }
  if (!haveItems) return NoItemSection(line, lineNumber);
  ReadOutcome outcome;
  outcome.ok = true;
  return outcome;
}

}  // namespace qz
