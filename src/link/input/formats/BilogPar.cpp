#include "link/input/formats/BilogPar.h"

#include <cstdint>
#include <vector>

#include "link/input/CsvRecords.h"
#include "link/input/formats/FixedColumns.h"

namespace qz {
namespace {

// The lines before the items: two titles, the counts of subtests and items, the items of each
// subtest.
constexpr std::size_t kCountLine = 3;
constexpr std::size_t kSubtestItemsLine = 4;
constexpr std::size_t kHeaderLines = 4;

constexpr ColumnField kSubtests{"number of subtests field", 1, 4};
constexpr ColumnField kItems{"number of items field", 5, 8};
constexpr ColumnField kSubtestItems{"number of items of the subtest field", 1, 4};
constexpr ColumnField kName{"item name field", 1, 8};
constexpr ColumnField kSlope{"slope field", 37, 46};
constexpr ColumnField kThreshold{"threshold field", 57, 66};
constexpr ColumnField kAsymptote{"lower asymptote field", 97, 106};
// The last column an item line must reach: the end of the lower asymptote.
constexpr std::size_t kItemLineEnd = kAsymptote.last;

// Reads one item line into `item`; false, with its errors, when it is no item.
bool ReadItemLine(const SourceLine& line, ProblemList& problems, Item& item) {
  const std::string_view name = FieldText(line.text, kName);
  const std::string label = ItemLabel(name);
  // Tested before the length, so that an empty line is reported as blank and not as too short.
  if (IsBlankLine(line.text)) {
    problems.Error(line.number, "",
                   "a blank line among the item lines (every line after line 4 is one item)");
    return false;
  }
  // Without this check a field cut by the line's end could still read as a number: a line of 104
  // characters would lose the last two columns of the asymptote and give a wrong c without an
  // error.
  if (line.text.size() < kItemLineEnd) {
    problems.Error(line.number, label,
                   "the item line is " + std::to_string(line.text.size()) +
                       " characters long: an item line reaches column " +
                       std::to_string(kItemLineEnd) + " (the end of the lower asymptote)");
    return false;
  }
  if (!IsValidName(name)) {
    problems.Error(line.number, "",
                   name.empty() ? "columns 1-8 hold no item name"
                                : "'" + Shown(name) + "' in columns 1-8 is not an item name");
    return false;
  }
  item = Item(std::string(name), 0.0, 0.0, 0.0);
  // Each read stands to the left of `&& ok`, so it runs even after a failure and a line with three
  // bad fields gets three errors.
  bool ok = ReadNumberField(line, kSlope, label, problems, item.a);
  ok = ReadNumberField(line, kThreshold, label, problems, item.b) && ok;
  ok = ReadNumberField(line, kAsymptote, label, problems, item.c) && ok;
  item.model = InferredDichotomousModel(item.c);
  return ok;
}

// Reads lines 3 and 4 into `items`, the number of item lines the file must have; false, with the
// errors, when the item lines cannot be read.
bool ReadCounts(const std::vector<SourceLine>& lines, ProblemList& problems, std::int32_t& items) {
  if (lines.size() < kCountLine) {
    problems.Error(0, "",
                   "the file ends before line 3, which holds the number of subtests and the "
                   "number of items");
    return false;
  }
  const SourceLine& counts = lines[kCountLine - 1];
  std::int32_t subtests = 0;
  bool ok = ReadCountField(counts, kSubtests, problems, subtests);
  ok = ReadCountField(counts, kItems, problems, items) && ok;
  if (!ok) return false;
  if (subtests > 1) {
    problems.Error(counts.number, "",
                   "the file holds " + std::to_string(subtests) +
                       " subtests: files of several subtests are not read (their layout is not "
                       "known); save the parameters of one subtest per run");
    return false;
  }
  // Also rules out negative counts, which the conversion to an unsigned size in ReadForm would
  // turn into huge ones.
  if (subtests < 1 || items < 1) {
    problems.Error(counts.number, "",
                   "the number of subtests and the number of items must be at least 1");
    return false;
  }
  if (lines.size() < kSubtestItemsLine) {
    problems.Error(0, "",
                   "the file ends before line 4, which holds the number of items of the subtest");
    return false;
  }
  const SourceLine& subtest = lines[kSubtestItemsLine - 1];
  std::int32_t subtestItems = 0;
  if (!ReadCountField(subtest, kSubtestItems, problems, subtestItems)) return false;
  if (subtestItems != items) {
    problems.Error(subtest.number, "",
                   "the subtest has " + std::to_string(subtestItems) + " items, line 3 gives " +
                       std::to_string(items));
    return false;
  }
  return true;
}

// Fills `form` from the lines; failure shows only in `problems`. When ReadCounts succeeds there
// are at least four lines, so the subtraction of kHeaderLines below cannot wrap around.
void ReadForm(const std::vector<SourceLine>& lines, ProblemList& problems, SourceForm& form) {
  std::int32_t items = 0;
  if (!ReadCounts(lines, problems, items)) return;
  for (std::size_t i = kHeaderLines; i < lines.size(); ++i) {
    // A full problem list ends the reading at once and skips the count comparison too.
    if (problems.Full(lines[i].number)) return;
    Item item;
    if (!ReadItemLine(lines[i], problems, item)) continue;
    // The three vectors run in parallel, entry i of each describing the same item, so a refused
    // line must add to none of them.
    form.items.push_back(std::move(item));
    form.lines.push_back(lines[i].number);
    form.origins.push_back(ModelOrigin::inferred);
  }
  // Counts lines, not items read: with 3 items announced and 7 lines in all, 7 - 4 = 3 matches
  // even if one item line was refused, so that line does not cause a second error.
  const std::size_t itemLines = lines.size() - kHeaderLines;
  if (itemLines != static_cast<std::size_t>(items)) {
    problems.Error(lines[kCountLine - 1].number, "",
                   "line 3 gives " + std::to_string(items) + " items, the file has " +
                       std::to_string(itemLines) + " item lines");
  }
}

}  // namespace

SourceForm ReadBilogParText(std::string_view text, const std::string& fileName) {
  SourceForm form;
  form.file = fileName;
  ProblemList problems(form.problems);
  ReadForm(ContentLines(text), problems, form);
  FinishSourceForm(problems, form);
  return form;
}

}  // namespace qz
