#include "link/input/AnchorFile.h"

#include <unordered_map>

#include "link/input/CsvRecords.h"

namespace qz {
namespace {

// The cells of an anchor row: a shared name, or the new name and the old one.
constexpr std::size_t kMaxAnchorCells = 2;

bool IsHeader(const CsvRecord& record) {
  const std::vector<CsvField>& cells = record.fields;
  if (cells.size() == 1) return SameWord(cells[0].text, "item") || SameWord(cells[0].text, "name");
  return cells.size() == 2 && SameWord(cells[0].text, "new_name") &&
         SameWord(cells[1].text, "old_name");
}

// Reads `field` as a name into `name`; false, with its error, when it is none.
bool ReadName(const CsvField& field, const char* label, ProblemList& problems, std::string& name) {
  if (!IsValidName(field.text)) {
    problems.Error(field.line, label,
                   "'" + Shown(field.text) +
                       "' is not an item name (UTF-8 text without control "
                       "bytes)");
    return false;
  }
  name = field.text;
  return true;
}

// Reads one row into `pair`; false, with its errors, when it is no anchor item.
bool ReadRow(const CsvRecord& row, ProblemList& problems, AnchorPair& pair) {
  pair.line = row.line;
  if (row.fields.size() > kMaxAnchorCells) {
    problems.Error(row.line, "",
                   "an anchor row is one name, or the new name and the old one: this row has " +
                       std::to_string(row.fields.size()) + " cells");
    return false;
  }
  if (!ReadName(row.fields[0], "column 1 (new form)", problems, pair.newName)) return false;
  if (row.fields.size() < kMaxAnchorCells || row.fields[1].text.empty()) {
    pair.oldName = pair.newName;
    return true;
  }
  return ReadName(row.fields[1], "column 2 (old form)", problems, pair.oldName);
}

// Reports `name` when `seen` has it already, else adds it with `line`; `side` names the form.
bool IsFirst(std::unordered_map<std::string, std::int32_t>& seen, const std::string& name,
             std::int32_t line, const char* side, ProblemList& problems) {
  const auto [at, fresh] = seen.emplace(name, line);
  if (!fresh) {
    problems.Error(line, "",
                   std::string("'") + Shown(name) + "' is already the " + side +
                       " name of the anchor item on line " + std::to_string(at->second));
  }
  return fresh;
}

AnchorList ReadAnchors(const CsvFile& csv) {
  AnchorList list;
  list.file = csv.file;
  list.problems = csv.problems;
  ProblemList problems(list.problems);
  if (!csv.ok) return list;
  std::unordered_map<std::string, std::int32_t> newSeen;
  std::unordered_map<std::string, std::int32_t> oldSeen;
  const bool header = !csv.records.empty() && IsHeader(csv.records[0]);
  for (std::size_t r = header ? 1 : 0; r < csv.records.size(); ++r) {
    if (problems.Full(csv.records[r].line)) break;
    AnchorPair pair;
    if (!ReadRow(csv.records[r], problems, pair)) continue;
    const bool newFirst = IsFirst(newSeen, pair.newName, pair.line, "new-form", problems);
    const bool oldFirst = IsFirst(oldSeen, pair.oldName, pair.line, "old-form", problems);
    if (newFirst && oldFirst) list.pairs.push_back(std::move(pair));
  }
  if (problems.errors() == 0 && list.pairs.empty()) problems.Error(0, "", "no anchor items");
  list.ok = problems.errors() == 0;
  InLineOrder(list.problems);
  if (!list.ok) list.pairs.clear();
  return list;
}

}  // namespace

AnchorList ReadAnchorText(std::string_view text, const std::string& fileName) {
  return ReadAnchors(SplitCsvText(text, fileName));
}

AnchorList ReadAnchorFile(const std::string& path) { return ReadAnchors(ReadCsvFile(path)); }

}  // namespace qz
