#include "link/input/formats/ParscalePar.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "link/input/CsvRecords.h"
#include "link/input/formats/FixedColumns.h"

namespace qz {
namespace {

// Line 3 (from 1), the counts and the model code.
constexpr std::size_t kHeaderLine = 3;
// The width of a block count (I5) and of a category parameter (F10.5).
constexpr std::size_t kCountWidth = 5;
constexpr std::size_t kCategoryWidth = 10;
// The categories of a dichotomous item.
constexpr std::int32_t kDichotomous = 2;
constexpr char kGroupWord[] = "GROUP";

constexpr ColumnField kBlocks{"number of blocks field", 9, 13};
constexpr ColumnField kItems{"number of items field", 14, 18};
constexpr ColumnField kModelCode{"model code field", 19, 23};
constexpr ColumnField kBlockName{"block name field", 1, 8};
constexpr ColumnField kCategories{"category count field", 9, 13};
constexpr ColumnField kItemName{"item name field", 14, 17};
constexpr ColumnField kSlope{"slope field", 18, 27};
constexpr ColumnField kLocation{"location field", 38, 47};
constexpr ColumnField kGuessing{"guessing field", 58, 67};
// The last column an item line must reach: the end of the guessing parameter.
constexpr std::size_t kItemLineEnd = kGuessing.last;

// What a model code of line 3 makes of the blocks of more than two categories.
enum class CodeKind { graded, partialCredit, unknown };

CodeKind KindOfCode(std::int32_t code) {
  switch (code) {
    case 1:
    case 3:
      return CodeKind::graded;
    case 5:
    case 7:
      return CodeKind::partialCredit;
    default:
      return CodeKind::unknown;
  }
}

// True for a line `GROUP nn` (blanks around and between allowed), which opens a group's blocks.
bool IsGroupLine(std::string_view line) {
  const std::string_view word(kGroupWord);
  const std::string_view text = TrimmedBlanks(line);
  if (text.substr(0, word.size()) != word) return false;
  const std::string_view number = TrimmedBlanks(text.substr(word.size()));
  if (number.empty()) return false;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// One item line as written.
struct ItemLine {
  std::int32_t line = 0;
  std::string block;
  std::string name;
  std::int32_t categories = 0;
  double slope = 0.0;
  double location = 0.0;
  double guessing = 0.0;
};

// Reads a file's lines in order, block by block.
class Reader {
 public:
  Reader(const std::vector<SourceLine>& lines, ProblemList& problems, SourceForm& form)
      : lines_(lines), problems_(problems), form_(form) {}

  void Read() {
    if (!ReadHeader() || !ReadBlockCounts() || !ReadGroupLine()) return;
    for (std::size_t block = 0; block < counts_.size(); ++block) {
      if (!ReadBlock(block)) return;
    }
    CheckEnd();
  }

 private:
  // Reads line 3; false, with its errors, when the blocks cannot be read.
  bool ReadHeader() {
    if (lines_.size() < kHeaderLine) {
      problems_.Error(0, "",
                      "the file ends before line 3, which holds the number of blocks, the number "
                      "of items and the model code");
      return false;
    }
    const SourceLine& line = lines_[kHeaderLine - 1];
    bool ok = ReadCountField(line, kBlocks, problems_, blocks_);
    ok = ReadCountField(line, kItems, problems_, items_) && ok;
    ok = ReadCountField(line, kModelCode, problems_, code_) && ok;
    if (!ok) return false;
    if (blocks_ < 1 || items_ < 1) {
      problems_.Error(line.number, "",
                      "the number of blocks and the number of items must be at least 1");
      return false;
    }
    if (KindOfCode(code_) == CodeKind::unknown) {
      problems_.Error(line.number, "",
                      FieldPlace(kModelCode) + " is " + std::to_string(code_) +
                          ", a code whose meaning is not settled: the graded codes 1 and 3 are "
                          "read (and the dichotomous blocks under the partial-credit codes 5 "
                          "and 7), no other");
      return false;
    }
    at_ = kHeaderLine;
    return true;
  }

  // Reads the item counts of the blocks, one per block from the lines after line 3 (blank lines
  // skipped); false, with the error, when they are not all there or do not sum to the items.
  bool ReadBlockCounts() {
    std::int32_t lastLine = lines_[kHeaderLine - 1].number;
    while (counts_.size() < static_cast<std::size_t>(blocks_)) {
      if (at_ >= lines_.size()) {
        problems_.Error(0, "", "the file ends before the item counts of all " + CountsRead());
        return false;
      }
      const SourceLine& line = lines_[at_];
      ++at_;
      if (IsBlankLine(line.text)) continue;
      if (IsGroupLine(line.text)) {
        problems_.Error(line.number, "",
                        "the GROUP line comes before the item counts of all " + CountsRead());
        return false;
      }
      if (!ReadCountLine(line)) return false;
      lastLine = line.number;
    }
    std::int64_t sum = 0;
    for (std::int32_t count : counts_) sum += count;
    if (sum != items_) {
      problems_.Error(lastLine, "",
                      "the block counts sum to " + std::to_string(sum) + " items, line 3 gives " +
                          std::to_string(items_));
      return false;
    }
    return true;
  }

  std::string CountsRead() const {
    return std::to_string(blocks_) + " blocks of line 3 (" + std::to_string(counts_.size()) +
           " read)";
  }

  // Reads the I5 counts of one line; false, with its error, for a field that is not a count or
  // a count beyond the blocks of line 3.
  bool ReadCountLine(const SourceLine& line) {
    for (std::size_t first = 1; first <= line.text.size(); first += kCountWidth) {
      const std::size_t last = first + kCountWidth - 1;
      const std::string_view text = ColumnText(line.text, first, last);
      if (text.empty() && IsBlankLine(line.text.substr(first - 1))) return true;
      const std::string where =
          FieldPlace("count of block " + std::to_string(counts_.size() + 1), first, last);
      if (counts_.size() == static_cast<std::size_t>(blocks_)) {
        problems_.Error(
            line.number, "",
            where + " is one more than the " + std::to_string(blocks_) + " blocks of line 3");
        return false;
      }
      std::int32_t count = 0;
      std::string why;
      if (!ReadWholeNumber(text, count, why)) {
        problems_.Error(line.number, "", where + " " + why);
        return false;
      }
      if (count < 1) {
        problems_.Error(line.number, "",
                        where + " is " + std::to_string(count) + ": a block has at least one item");
        return false;
      }
      counts_.push_back(count);
    }
    return true;
  }

  // Reads the GROUP line after the counts (blank lines before it skipped); false, with its error,
  // when the next line is another.
  bool ReadGroupLine() {
    while (at_ < lines_.size() && IsBlankLine(lines_[at_].text)) ++at_;
    if (at_ >= lines_.size()) {
      problems_.Error(0, "", "the file ends before the GROUP line that follows the block counts");
      return false;
    }
    const SourceLine& line = lines_[at_];
    ++at_;
    if (IsGroupLine(line.text)) return true;
    problems_.Error(line.number, "",
                    "the line after the block counts is '" + Shown(TrimmedBlanks(line.text)) +
                        "', not the GROUP line ('GROUP 01'): do the block counts match the "
                        "number of blocks of line 3?");
    return false;
  }

  std::string BlockLabel(std::size_t block, const std::string& name) const {
    if (name.empty()) return "block " + std::to_string(block + 1);
    return "block '" + Shown(name) + "'";
  }

  // The next line, within block `block` (from 0); null, with its error, at the end of the file
  // or at a second GROUP line.
  const SourceLine* Next(std::size_t block) {
    if (at_ >= lines_.size()) {
      problems_.Error(0, "",
                      "the file ends within block " + std::to_string(block + 1) + " of " +
                          std::to_string(blocks_) + ", which needs " +
                          std::to_string(counts_[block]) + " item lines and two category lines");
      return nullptr;
    }
    const SourceLine& line = lines_[at_];
    ++at_;
    if (IsGroupLine(line.text)) {
      MultiGroup(line);
      return nullptr;
    }
    return &line;
  }

  void MultiGroup(const SourceLine& line) {
    problems_.Error(line.number, "",
                    "a second GROUP line: files of several groups are not read (their layout is "
                    "not known); save the parameters of one group");
  }

  // Reads one block: its item lines and its two category lines; false when the reading stops.
  bool ReadBlock(std::size_t block) {
    std::vector<ItemLine> items;
    bool ok = true;
    for (std::int32_t i = 0; i < counts_[block]; ++i) {
      if (at_ < lines_.size() && problems_.Full(lines_[at_].number)) return false;
      const SourceLine* line = Next(block);
      if (line == nullptr) return false;
      ItemLine item;
      if (ReadItemLine(*line, item)) {
        items.push_back(std::move(item));
      } else {
        ok = false;
      }
    }
    const SourceLine* values = Next(block);
    if (values == nullptr || Next(block) == nullptr) return false;
    // The block's items decide how its category lines are read: with an item line in error,
    // its errors stand and the next block starts after the two category lines.
    if (ok && SameBlock(items)) ReadItems(block, items, *values);
    return true;
  }

  // Reads one item line into `item`; false, with its errors, when it is no item.
  bool ReadItemLine(const SourceLine& line, ItemLine& item) {
    item.line = line.number;
    item.block = std::string(FieldText(line.text, kBlockName));
    item.name = std::string(FieldText(line.text, kItemName));
    const std::string label = ItemLabel(item.name);
    if (IsBlankLine(line.text)) {
      problems_.Error(line.number, "", "a blank line where an item line belongs");
      return false;
    }
    if (line.text.size() < kItemLineEnd) {
      problems_.Error(line.number, label,
                      "the item line is " + std::to_string(line.text.size()) +
                          " characters long: an item line reaches column " +
                          std::to_string(kItemLineEnd) + " (the end of the guessing parameter)");
      return false;
    }
    if (!IsValidName(item.name)) {
      problems_.Error(line.number, "",
                      item.name.empty()
                          ? "columns 14-17 hold no item name"
                          : "'" + Shown(item.name) + "' in columns 14-17 is not an item name");
      return false;
    }
    bool ok = true;
    std::string why;
    if (!ReadWholeNumber(FieldText(line.text, kCategories), item.categories, why)) {
      problems_.Error(line.number, label, FieldPlace(kCategories) + " " + why);
      ok = false;
    } else if (item.categories < kDichotomous) {
      problems_.Error(line.number, label,
                      FieldPlace(kCategories) + " is " + std::to_string(item.categories) +
                          ": an item has at least 2 categories");
      ok = false;
    }
    ok = ReadNumberField(line, kSlope, label, problems_, item.slope) && ok;
    ok = ReadNumberField(line, kLocation, label, problems_, item.location) && ok;
    ok = ReadNumberField(line, kGuessing, label, problems_, item.guessing) && ok;
    return ok;
  }

  // True when the items of a block agree on its name and categories; false, with the errors,
  // when they do not (the block counts and the item lines disagree, or the items cannot share
  // the category lines).
  bool SameBlock(const std::vector<ItemLine>& items) {
    const ItemLine& first = items.front();
    bool same = true;
    for (std::size_t i = 1; i < items.size(); ++i) {
      const ItemLine& item = items[i];
      const std::string label = ItemLabel(item.name);
      const std::string firstLine = std::to_string(first.line);
      if (item.block != first.block) {
        problems_.Error(item.line, label,
                        "its block name '" + Shown(item.block) + "' is not the name '" +
                            Shown(first.block) + "' of the block's first item (line " + firstLine +
                            "): do the block counts match the item lines?");
        same = false;
      } else if (item.categories != first.categories) {
        problems_.Error(item.line, label,
                        "it has " + std::to_string(item.categories) +
                            " categories, the block's first item (line " + firstLine + ") " +
                            std::to_string(first.categories) +
                            ": the items of a block share its category parameters");
        same = false;
      }
    }
    return same;
  }

  // True when `line` holds exactly `categories` fields of kCategoryWidth columns (counted to its
  // last non-blank column); false, with its error under `label`, otherwise.
  bool HasFields(const SourceLine& line, std::int32_t categories, const std::string& label) {
    // The line's text without its trailing blanks, which no field holds (leading ones do).
    const std::string_view text = line.text;
    const std::string_view trimmed = TrimmedBlanks(text);
    const std::size_t end = trimmed.empty() ? 0 : trimmed.data() + trimmed.size() - text.data();
    const std::size_t fields = (end + kCategoryWidth - 1) / kCategoryWidth;
    if (fields == static_cast<std::size_t>(categories)) return true;
    problems_.Error(line.number, label,
                    "the category line holds " + std::to_string(fields) + " fields of " +
                        std::to_string(kCategoryWidth) + " columns, the block's items have " +
                        std::to_string(categories) + " categories");
    return false;
  }

  // Makes the items of one block from their lines and its category values on `values`.
  void ReadItems(std::size_t block, const std::vector<ItemLine>& items, const SourceLine& values) {
    const ItemLine& first = items.front();
    const std::int32_t categories = first.categories;
    const std::string blockLabel = BlockLabel(block, first.block);
    if (!HasFields(values, categories, blockLabel)) return;
    // Dichotomous: the two category values are dummies.
    if (categories == kDichotomous) {
      for (const ItemLine& item : items) {
        Add(Item(item.name, item.slope, item.location, item.guessing,
                 InferredDichotomousModel(item.guessing)),
            item.line, ModelOrigin::inferred);
      }
      return;
    }
    if (KindOfCode(code_) == CodeKind::partialCredit) {
      const std::string itemsLabel = items.size() == 1 ? "item '" + Shown(first.name) + "'"
                                                       : "items '" + Shown(first.name) + "' to '" +
                                                             Shown(items.back().name) + "'";
      problems_.Error(first.line, blockLabel + ", " + itemsLabel,
                      "model code " + std::to_string(code_) +
                          " is a partial-credit model, and the sign of PARSCALE's partial-credit "
                          "category parameters is not settled: such blocks are not read");
      return;
    }
    // Graded: c_1 .. c_(K-1) from the first K-1 fields; the K-th is a dummy.
    std::vector<double> deviations(static_cast<std::size_t>(categories - 1), 0.0);
    bool ok = true;
    for (std::size_t k = 0; k < deviations.size(); ++k) {
      const std::size_t firstColumn = k * kCategoryWidth + 1;
      const std::size_t lastColumn = firstColumn + kCategoryWidth - 1;
      ok = ReadNumberField(
               values, ColumnText(values.text, firstColumn, lastColumn),
               FieldPlace("category value " + std::to_string(k + 1), firstColumn, lastColumn),
               blockLabel, problems_, deviations[k]) &&
           ok;
    }
    if (!ok) return;
    for (const ItemLine& item : items) {
      if (item.guessing != 0.0) {
        problems_.Error(item.line, ItemLabel(item.name),
                        FieldPlace(kGuessing) + " is not 0 on an item of " +
                            std::to_string(categories) + " categories: a graded item has none");
        continue;
      }
      // b_k = location - c_k
      std::vector<double> thresholds(deviations.size());
      for (std::size_t k = 0; k < deviations.size(); ++k) {
        thresholds[k] = item.location - deviations[k];
      }
      Add(Item(item.name, item.slope, 0.0, 0.0, ItemModel::grm, std::move(thresholds)), item.line,
          ModelOrigin::file);
    }
  }

  void Add(Item item, std::int32_t line, ModelOrigin origin) {
    form_.items.push_back(std::move(item));
    form_.lines.push_back(line);
    form_.origins.push_back(origin);
  }

  // Reports the first non-blank line after the last block: a second group, or lines the block
  // counts do not account for.
  void CheckEnd() {
    for (; at_ < lines_.size(); ++at_) {
      const SourceLine& line = lines_[at_];
      if (IsBlankLine(line.text)) continue;
      if (IsGroupLine(line.text)) {
        MultiGroup(line);
      } else {
        problems_.Error(line.number, "",
                        "the line follows the last block's category lines: the block counts do "
                        "not account for it");
      }
      return;
    }
  }

  const std::vector<SourceLine>& lines_;
  ProblemList& problems_;
  SourceForm& form_;
  std::size_t at_ = 0;  // index of the next line to read
  std::int32_t blocks_ = 0;
  std::int32_t items_ = 0;
  std::int32_t code_ = 0;
  std::vector<std::int32_t> counts_;  // counts_[b]: the items of block b
};

}  // namespace

SourceForm ReadParscaleParText(std::string_view text, const std::string& fileName) {
  SourceForm form;
  form.file = fileName;
  ProblemList problems(form.problems);
  Reader(ContentLines(text), problems, form).Read();
  FinishSourceForm(problems, form);
  return form;
}

}  // namespace qz
