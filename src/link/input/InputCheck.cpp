#include "link/input/InputCheck.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>

#include "file/FileUtil.h"
#include "link/Names.h"
#include "link/fit/CurvePoints.h"
#include "linking/IRTRead.h"
#include "linking/ReadIRTScaleData.h"

namespace qz {
namespace {

// A row holds at most this many characters before its line end: the reader's buffer keeps 498,
// the line feed and the terminating zero.
constexpr std::int32_t kMaxRowLength = kLineBufferSize - 2;
// Item names are kept, and compared, over at most this many bytes.
constexpr std::size_t kNameBytes = 8;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkBytes = 3;
constexpr int kSectionKinds = 5;  // kSectionNone to kSectionLinkThetas

// One physical line as the reader's 500-byte buffer holds it.
struct InputLine {
  std::int32_t index = -1;  // from 0
  std::int32_t length = 0;  // characters before the line end, however many were stored
  std::string_view text;    // the stored bytes, the line feed included when it was stored
  // The stored bytes up to a zero byte, as the reader's scans see them (text ends in a zero byte).
  const char* row() const { return text.data(); }
};

// Lines a check reads at most: their numbers count from 1 in an std::int32_t.
constexpr std::int32_t kMaxLines = std::numeric_limits<std::int32_t>::max() - 1;

// Reads a stream one line at a time into one buffer, as the reader's line reading does.
class LineReader {
 public:
  explicit LineReader(std::FILE* stream) : stream_(stream) {}

  // Reads the next line into line(), valid until the next call; false at the end of the stream,
  // or past kMaxLines lines (full() then tells).
  bool Next() {
    if (line_.index + 1 == kMaxLines) {
      full_ = std::fgetc(stream_) != EOF;
      return false;
    }
    const std::int32_t length = ReadWholeLine(stream_, buffer_, kLineBufferSize);
    if (length < 0) return false;
    std::size_t stored = static_cast<std::size_t>(kLineBufferSize - 1);
    if (length <= kMaxRowLength) {
      stored = static_cast<std::size_t>(length) + (buffer_[length] == '\n' ? 1 : 0);
    }
    line_ = {line_.index + 1, length, std::string_view(buffer_, stored)};
    return true;
  }
  const InputLine& line() const { return line_; }
  // True when the stream holds more than kMaxLines lines.
  bool full() const { return full_; }

 private:
  std::FILE* stream_;
  char buffer_[kLineBufferSize];
  InputLine line_;
  bool full_ = false;
};

bool IsHeader(const InputLine& line) { return !line.text.empty() && line.text[0] == '$'; }

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; });
}

// True when a carriage return ends the line's text, before its line feed if it has one.
bool EndsWithCarriageReturn(std::string_view text) {
  const std::size_t end = !text.empty() && text.back() == '\n' ? text.size() - 1 : text.size();
  return end > 0 && text[end - 1] == '\r';
}

// The first run of non-white characters of a row, as the name scan sees it (up to a zero byte).
std::string_view FirstToken(const char* text) {
  while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text)) != 0) ++text;
  const char* end = text;
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end)) == 0) ++end;
  return std::string_view(text, static_cast<std::size_t>(end - text));
}

std::string Section(std::int16_t kind) { return std::string("$") + SectionKeyword(kind); }

// A header line as printed in a message: without its line end, a carriage return shown as \r.
std::string Shown(const std::string& text) {
  std::string shown;
  for (char ch : text) {
    if (ch == '\n') break;
    shown += ch == '\r' ? std::string("\\r") : std::string(1, ch);
  }
  return shown;
}

// A parameter's value in a message.
std::string ValueText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string ReadingRule() {
  return "a section's rows run up to the next line that begins with '$', so a section holds no "
         "blank line or comment";
}

// What the reading keeps of the last section of one kind.
struct SectionState {
  bool seen = false;  // a header of this kind was read
  bool ok = false;    // its section was read without failure
  std::int32_t header = 0;
  std::int32_t rows = 0;
  bool weighted = false;  // ability sections: two columns
  // Item sections checked without the reader's rows: the rows that scan, with their lines.
  ItemList items;
  std::vector<std::int32_t> itemLines;
};

// The item rows of the kept section of one kind: the reader's own (which follow their header
// without a gap), or those the check scanned.
class KeptItems {
 public:
  KeptItems() = default;
  KeptItems(const ItemList& items, std::int32_t firstLine)
      : items_(&items), firstLine_(firstLine) {}
  KeptItems(const ItemList& items, const std::vector<std::int32_t>& lines)
      : items_(&items), lines_(&lines) {}

  std::size_t size() const { return items_ == nullptr ? 0 : items_->size(); }
  const ItemList& items() const { return *items_; }
  std::string_view name(std::size_t i) const { return items_->name(i); }
  std::int32_t line(std::size_t i) const {
    return lines_ != nullptr ? (*lines_)[i] : firstLine_ + static_cast<std::int32_t>(i);
  }

 private:
  const ItemList* items_ = nullptr;
  const std::vector<std::int32_t>* lines_ = nullptr;  // null: from firstLine_ on, one a row
  std::int32_t firstLine_ = 0;
};

// The rows of `rows` by name, namesakes in row order: each name's first row leads its run. A sort
// rather than a hash index: it needs one number a row.
std::vector<std::size_t> NameOrder(const KeptItems& rows) {
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&rows](std::size_t x, std::size_t y) {
    const int names = rows.name(x).compare(rows.name(y));
    return names != 0 ? names < 0 : x < y;
  });
  return order;
}

// Calls visit(begin, end) for each run [begin, end) of namesakes in `order` (NameOrder).
template <typename Visit>
void ForEachRun(const KeptItems& rows, const std::vector<std::size_t>& order, Visit visit) {
  for (std::size_t begin = 0, end = 0; begin < order.size(); begin = end) {
    end = begin + 1;
    while (end < order.size() && rows.name(order[end]) == rows.name(order[begin])) ++end;
    visit(begin, end);
  }
}

// A blank line held back in a section: it ends the section unless a row follows.
struct HeldBlank {
  std::int32_t index;
  std::int32_t length;
  std::string text;
};

// The section being read: what is known of it so far.
struct OpenSection {
  std::int16_t kind = kSectionNone;  // kSectionNone: no section is open
  std::int32_t header = 0;           // index of its header line
  std::int32_t rows = 0;             // rows taken
  bool failed = false;               // a row failed
  int columns = 0;                   // ability sections: counted on the first row
  bool columnsFailed = false;        // ability sections: no row after the first is read
  bool weighted = false;
  std::vector<HeldBlank> blanks;
  ItemList items;  // item sections checked without the reader's rows
  std::vector<std::int32_t> itemLines;
};

class Checker {
 public:
  Checker(const LinkInput* readerRows, bool skipEndBlanks)
      : readerRows_(readerRows), skipEndBlanks_(skipEndBlanks) {}

  std::vector<InputProblem> Run(std::FILE* stream) {
    LineReader reader(stream);
    while (reader.Next()) Take(reader.line());
    if (reader.full()) {
      Error(0, "the input has more than " + std::to_string(kMaxLines) +
                   " lines, more than can be numbered");
    }
    Finish();
    std::stable_sort(problems_.begin(), problems_.end(),
                     [](const InputProblem& x, const InputProblem& y) { return x.line < y.line; });
    return problems_;
  }

 private:
  void Error(std::int32_t line, std::string message) {
    problems_.push_back({InputProblem::Severity::error, line, std::move(message)});
  }
  // An error of qzlink's own rules on a row the reader reads.
  void RuleError(std::int32_t line, std::string message) {
    InputProblem problem(InputProblem::Severity::error, line, std::move(message));
    problem.classicReads = true;
    problems_.push_back(std::move(problem));
  }
  void Warning(std::int32_t line, std::string message, bool stopsClassicRun = false) {
    problems_.push_back(
        {InputProblem::Severity::warning, line, std::move(message), stopsClassicRun});
  }
  static std::int32_t Number(std::int32_t index) { return index + 1; }

  // One line of the input, in order.
  void Take(const InputLine& line) {
    ++count_;
    if (line.index == 0) firstLine_ = std::string(line.text);
    if (endHeader_ >= 0) return;  // the reading has ended: lines are only counted
    if (IsHeader(line)) {
      CloseSection();
      OpenHeader(line);
    } else if (open_.kind != kSectionNone) {
      if (skipEndBlanks_ && IsBlank(line.text)) {
        open_.blanks.push_back({line.index, line.length, std::string(line.text)});
        return;
      }
      TakeHeldBlanks();
      TakeRow(line);
    }
  }

  void OpenHeader(const InputLine& line) {
    const std::int16_t kind = ClassifyHeaderLine(line.row());
    if (kind == kSectionNone) {
      endHeader_ = line.index;
      endHeaderText_ = std::string(line.text);
      return;
    }
    NoteCarriageReturn(line);
    open_ = OpenSection{};
    open_.kind = kind;
    open_.header = line.index;
  }

  // The held blank lines turn out to be rows: a row follows them, or the section has no other.
  void TakeHeldBlanks() {
    std::vector<HeldBlank> blanks;
    blanks.swap(open_.blanks);
    for (const HeldBlank& blank : blanks) TakeRow({blank.index, blank.length, blank.text});
  }

  void CloseSection() {
    if (open_.kind == kSectionNone) return;
    if (!open_.blanks.empty() && open_.rows > 0) {
      Warning(Number(open_.blanks.front().index),
              std::to_string(open_.blanks.size()) + " blank line(s) at the end of " +
                  Section(open_.kind) +
                  " from this line: skipped (qz stops on them: remove them for qz)");
    } else {
      TakeHeldBlanks();
    }
    SectionState state;
    state.seen = true;
    state.header = Number(open_.header);
    state.rows = open_.rows;
    state.weighted = open_.weighted;
    state.ok = open_.rows > 0 && !open_.failed;
    state.items = std::move(open_.items);
    state.itemLines = std::move(open_.itemLines);
    if (open_.rows == 0) {
      Error(state.header, Section(open_.kind) +
                              " has no rows: add its rows after this header, or remove the "
                              "header");
    }
    SectionState& kept = sections_[open_.kind];
    if (kept.seen) WarnReplacedSection(open_.kind, kept, state.header);
    kept = std::move(state);
    open_ = OpenSection{};
  }

  void WarnReplacedSection(std::int16_t kind, const SectionState& earlier, std::int32_t header) {
    Warning(header, Section(kind) + " is given again: this section replaces the one on line " +
                        std::to_string(earlier.header) + ", whose " + std::to_string(earlier.rows) +
                        " row(s) are not read; give each section once");
  }

  void NoteCarriageReturn(const InputLine& line) {
    if (firstCarriageReturn_ < 0 && EndsWithCarriageReturn(line.text)) {
      firstCarriageReturn_ = line.index;
    }
  }

  // False, with the problem reported, when the row is longer than the reader's buffer holds.
  bool CheckLength(const InputLine& line) {
    if (line.length <= kMaxRowLength) return true;
    Error(Number(line.index), "the line has " + std::to_string(line.length) +
                                  " characters; a row holds at most " +
                                  std::to_string(kMaxRowLength) + ": shorten it");
    return false;
  }

  // Reports a row that gives no values at all; true when it did.
  bool ReportEmptyRow(std::int16_t kind, const InputLine& line) {
    if (IsBlank(line.text)) {
      Error(Number(line.index),
            "blank line inside " + Section(kind) + ": remove it (" + ReadingRule() + ")");
      return true;
    }
    const std::string_view scanned(line.row());
    if (scanned.size() < line.text.size() && IsBlank(scanned)) {
      Error(Number(line.index), "the row holds a zero byte before any value: remove it");
      return true;
    }
    return false;
  }

  void TakeRow(const InputLine& line) {
    ++open_.rows;
    if (open_.kind == kSectionNewItems || open_.kind == kSectionLinkItems) {
      TakeItemRow(line);
    } else {
      TakeThetaRow(line);
    }
  }

  void TakeItemRow(const InputLine& line) {
    NoteCarriageReturn(line);
    if (!CheckLength(line)) {
      open_.failed = true;
      return;
    }
    // The reader read every row: its rows give the names and values.
    if (readerRows_ != nullptr) {
      WarnIfCut(line);
      return;
    }
    char name[kNameBytes + 1];
    double a, b, c;
    const int got = std::sscanf(line.row(), "%8s %lf %lf %lf", name, &a, &b, &c);
    if (got < 4) {
      if (!ReportEmptyRow(open_.kind, line)) ReportShortItemRow(open_.kind, line, got);
      open_.failed = true;
      return;
    }
    WarnIfCut(line);
    open_.items.push_back({name, a, b, c});
    open_.itemLines.push_back(Number(line.index));
  }

  void ReportShortItemRow(std::int16_t kind, const InputLine& line, int got) {
    const int numbers = std::max(got - 1, 0);
    Error(Number(line.index), "the row of " + Section(kind) + " gives " + std::to_string(numbers) +
                                  " of the 3 numbers after the item name: every row needs a name "
                                  "and the numbers a, b and c");
  }

  void WarnIfCut(const InputLine& line) {
    const std::string_view token = FirstToken(line.row());
    if (token.size() <= kNameBytes) return;
    cutLines_.push_back(Number(line.index));
    const std::string shown(token);
    Warning(Number(line.index),
            "the item name '" + shown + "' is longer than 8 bytes: it is read as '" +
                shown.substr(0, kNameBytes) + "' and its rest '" + shown.substr(kNameBytes) +
                "' as the start of a, which shifts a, b and c; shorten the "
                "name to 8 bytes");
  }

  bool IsCut(std::int32_t line) const {
    return std::binary_search(cutLines_.begin(), cutLines_.end(), line);
  }

  void TakeThetaRow(const InputLine& line) {
    if (open_.columnsFailed) return;
    if (open_.rows == 1 && !CountColumns(line)) return;
    NoteCarriageReturn(line);
    if (!CheckLength(line)) {
      open_.failed = true;
      return;
    }
    // Rows the reader accepted convert: the conversion, most of the check's time on a long
    // distribution, is not repeated.
    if (readerRows_ != nullptr) return;
    double point, weight;
    const int got = open_.columns == 1 ? std::sscanf(line.row(), "%lf", &point)
                                       : std::sscanf(line.row(), "%lf %lf", &point, &weight);
    if (got >= open_.columns) return;
    open_.failed = true;
    if (ReportEmptyRow(open_.kind, line)) return;
    ReportShortThetaRow(open_.kind, line, open_.columns, got);
  }

  // Counts the ability section's columns on its first row; false, with the problem reported, when
  // they cannot be counted (no further row of the section is read).
  bool CountColumns(const InputLine& first) {
    open_.columns = CountThetaColumns(first.row());
    if (open_.columns == 1 || open_.columns == 2) {
      open_.weighted = open_.columns == 2;
      return true;
    }
    NoteCarriageReturn(first);
    open_.failed = true;
    open_.columnsFailed = true;
    if (!ReportEmptyRow(open_.kind, first)) {
      Error(Number(first.index), "the columns of " + Section(open_.kind) +
                                     " cannot be counted on its first row: write a point, or a "
                                     "point and a weight, as plain numbers");
    }
    return false;
  }

  void ReportShortThetaRow(std::int16_t kind, const InputLine& line, int columns, int got) {
    if (columns == 2 && got == 1) {
      Error(Number(line.index), "the row gives a point but no weight, while " + Section(kind) +
                                    " has two columns (its first row decides): give every row a "
                                    "point and a weight");
      return;
    }
    Error(Number(line.index), "the row of " + Section(kind) + " does not begin with " +
                                  (columns == 2 ? "two numbers (point and weight)" : "a number") +
                                  ": correct or remove it");
  }

  // True when the first line is a header behind a byte-order mark, which the reading skips.
  bool HasHiddenHeader() const {
    return firstLine_.compare(0, kByteOrderMarkBytes, kByteOrderMark) == 0 &&
           firstLine_.size() > kByteOrderMarkBytes && firstLine_[kByteOrderMarkBytes] == '$';
  }

  // Kind of the header that a byte-order mark hides; kSectionNone when there is none.
  std::int16_t HiddenHeaderKind() const {
    if (!HasHiddenHeader()) return kSectionNone;
    return ClassifyHeaderLine(firstLine_.c_str() + kByteOrderMarkBytes);
  }

  void Finish() {
    CloseSection();
    if (count_ == 0) {
      Error(0,
            "the input is empty: it needs an $Item_Parameters and a $Link_Item_Parameters "
            "section");
      return;
    }
    const bool anySection = std::any_of(sections_.begin(), sections_.end(),
                                        [](const SectionState& state) { return state.seen; });
    if (!anySection && endHeader_ < 0) {
      ReportNoHeader();
      return;
    }
    CheckWholeInput();
  }

  void ReportNoHeader() {
    if (HasHiddenHeader()) {
      Error(1,
            "a UTF-8 byte-order mark stands before the '$' of the header, so no line is read "
            "as a header: save the file without byte-order mark");
      return;
    }
    Error(0,
          "no line begins with '$': the input has no section header; it needs an "
          "$Item_Parameters and a $Link_Item_Parameters section");
  }

  // The item rows of the kept section of `kind`.
  KeptItems Kept(std::int16_t kind) const {
    const SectionState& state = sections_[kind];
    if (!state.seen) return KeptItems();
    if (readerRows_ == nullptr) return KeptItems(state.items, state.itemLines);
    const ItemList& read =
        kind == kSectionNewItems ? readerRows_->newItems : readerRows_->linkItems;
    return KeptItems(read, state.header + 1);
  }

  void CheckWholeInput() {
    const bool missing = ReportMissingSections();
    const KeptItems newItems = Kept(kSectionNewItems);
    const KeptItems linkItems = Kept(kSectionLinkItems);
    CheckParameters(newItems);
    CheckParameters(linkItems);
    const bool newOk = sections_[kSectionNewItems].ok;
    const bool linksOk = sections_[kSectionLinkItems].ok;
    const std::vector<std::size_t> linkOrder =
        linksOk ? NameOrder(linkItems) : std::vector<std::size_t>();
    if (newOk) {
      const std::vector<std::size_t> newOrder = NameOrder(newItems);
      WarnRepeatedNames(newItems, newOrder);
      if (linksOk) MatchLinkItems(newItems, newOrder, linkItems, linkOrder);
    }
    if (linksOk) ReportRepeatedLinkItems(linkItems, linkOrder);
    CheckDistributionLengths();
    if (!missing) WarnEndHeader();
    WarnHiddenHeader();
    WarnCarriageReturns();
  }

  // The ranges of a 3PL item's parameters: a finite a above 0, a finite b, 0 <= c < 1.
  void CheckParameters(const KeptItems& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const double a = rows.items().a()[i], b = rows.items().b()[i], c = rows.items().c()[i];
      const bool aFits = std::isfinite(a) && a > 0.0;
      const bool bFits = std::isfinite(b);
      const bool cFits = c >= 0.0 && c < 1.0;
      if (aFits && bFits && cFits) continue;
      const std::int32_t line = rows.line(i);
      const std::string says = "the item '" + std::string(rows.name(i)) + "' has ";
      if (!aFits) {
        RuleError(line, says + "a = " + ValueText(a) + ": a must be a finite number above 0");
      }
      if (!bFits) RuleError(line, says + "b = " + ValueText(b) + ": b must be a finite number");
      if (!cFits) {
        RuleError(line, says + "c = " + ValueText(c) + ": c must be at least 0 and below 1");
      }
    }
  }

  // Reports the required sections that no header introduced; true when one is missing.
  bool ReportMissingSections() {
    std::string missing;
    for (std::int16_t kind : {kSectionNewItems, kSectionLinkItems}) {
      if (sections_[kind].seen) continue;
      missing += (missing.empty() ? "no " : " and no ") + Section(kind);
    }
    if (missing.empty()) return false;
    missing += " section was read";
    const std::int16_t hidden = HiddenHeaderKind();
    if (hidden != kSectionNone && !sections_[hidden].seen) {
      hiddenHeaderReported_ = true;
      Error(1, missing +
                   ": a UTF-8 byte-order mark stands before the '$' of the header on this "
                   "line, so it is not read as a header; save the file without byte-order "
                   "mark");
    } else if (endHeader_ >= 0) {
      Error(Number(endHeader_), missing + ": the header '" + Shown(endHeaderText_) +
                                    "' is of no known kind and ends the reading; " +
                                    EndHeaderAdvice());
    } else {
      Error(0, missing + ": add it (the header line begins with '$' in the first column)");
    }
    return true;
  }

  std::string EndHeaderAdvice() const {
    if (EndsWithCarriageReturn(endHeaderText_)) {
      const std::string bare = endHeaderText_.substr(0, endHeaderText_.find('\r'));
      if (ClassifyHeaderLine(bare.c_str()) != kSectionNone) {
        return "it ends with a carriage return (CRLF line ends): save the file with LF line ends";
      }
    }
    return "the known keywords are Item_Parameters, Link_Item_Parameters, Theta_Distribution and "
           "Link_Theta_Distribution (case counts)";
  }

  void WarnEndHeader() {
    if (endHeader_ < 0) return;
    const std::int32_t ignored = count_ - endHeader_ - 1;
    Warning(Number(endHeader_), "the header '" + Shown(endHeaderText_) +
                                    "' is of no known kind: the reading ends here and the " +
                                    std::to_string(ignored) + " line(s) after it are ignored; " +
                                    EndHeaderAdvice());
    if (EndsWithCarriageReturn(endHeaderText_)) carriageReturnExplained_ = true;
  }

  void WarnHiddenHeader() {
    if (hiddenHeaderReported_ || !HasHiddenHeader()) return;
    Warning(1,
            "a UTF-8 byte-order mark stands before the '$' of the header on this line, so it is "
            "not read as a header and its rows are skipped; save the file without byte-order "
            "mark");
  }

  void WarnCarriageReturns() {
    if (firstCarriageReturn_ < 0 || carriageReturnExplained_) return;
    Warning(Number(firstCarriageReturn_),
            "the file has CRLF line ends (first on this line): rows are read as usual, but a "
            "header line ending so is not recognised; save the file with LF line ends");
  }

  void WarnRepeatedNames(const KeptItems& items, const std::vector<std::size_t>& order) {
    ForEachRun(items, order, [&](std::size_t begin, std::size_t end) {
      const std::int32_t first = items.line(order[begin]);
      for (std::size_t k = begin + 1; k < end; ++k) {
        const std::int32_t line = items.line(order[k]);
        Warning(line, "the item '" + std::string(items.name(order[k])) +
                          "' has the name of the item on line " + std::to_string(first) +
                          (IsCut(first) || IsCut(line) ? " in its first 8 bytes" : "") +
                          ": a link item of that name is given the parameters of line " +
                          std::to_string(first) + "; give the items different names");
      }
    });
  }

  // A link item given twice would count twice in every method.
  void ReportRepeatedLinkItems(const KeptItems& links, const std::vector<std::size_t>& order) {
    ForEachRun(links, order, [&](std::size_t begin, std::size_t end) {
      const std::int32_t first = links.line(order[begin]);
      for (std::size_t k = begin + 1; k < end; ++k) {
        RuleError(links.line(order[k]),
                  "the link item '" + std::string(links.name(order[k])) +
                      "' is given again (first on line " + std::to_string(first) +
                      "): give each link item once, or it counts twice in every method");
      }
    });
  }

  // Walks the link items' names beside the new form's, both in name order.
  void MatchLinkItems(const KeptItems& newItems, const std::vector<std::size_t>& newOrder,
                      const KeptItems& links, const std::vector<std::size_t>& linkOrder) {
    std::size_t namesakes = 0;  // the new form's run at or after the link name
    ForEachRun(links, linkOrder, [&](std::size_t begin, std::size_t end) {
      const std::string name(links.name(linkOrder[begin]));
      while (namesakes < newOrder.size() && newItems.name(newOrder[namesakes]) < name) {
        ++namesakes;
      }
      std::size_t namesakesEnd = namesakes;
      while (namesakesEnd < newOrder.size() && newItems.name(newOrder[namesakesEnd]) == name) {
        ++namesakesEnd;
      }
      const std::size_t count = namesakesEnd - namesakes;
      for (std::size_t k = begin; k < end; ++k) {
        const std::int32_t line = links.line(linkOrder[k]);
        if (count == 0) {
          Error(line, "the link item '" + name +
                          "' has no namesake in $Item_Parameters (names are compared exactly, "
                          "case counts): add it there or correct the name");
        } else if (count > 1) {
          Warning(line, "the link item '" + name + "' has " + std::to_string(count) +
                            " namesakes in $Item_Parameters: the first, on line " +
                            std::to_string(newItems.line(newOrder[namesakes])) + ", is used");
        }
      }
    });
  }

  void CheckDistributionLengths() {
    const SectionState& newThetas = sections_[kSectionNewThetas];
    const SectionState& oldThetas = sections_[kSectionLinkThetas];
    if (!newThetas.ok || !oldThetas.ok || !newThetas.weighted || !oldThetas.weighted) return;
    if (newThetas.rows == oldThetas.rows) return;
    Warning(std::max(newThetas.header, oldThetas.header),
            "the weighted ability distributions have different lengths, on which qz stops with its "
            "scaling error and Haebara cannot run ($Theta_Distribution on line " +
                std::to_string(newThetas.header) + " has " + std::to_string(newThetas.rows) +
                " points, $Link_Theta_Distribution on line " + std::to_string(oldThetas.header) +
                " has " + std::to_string(oldThetas.rows) +
                "): give both the same number of points, or drop the weights of one",
            true);
  }

  const LinkInput* const readerRows_;  // the classic reader's reading of the same lines, or null
  const bool skipEndBlanks_;           // blank lines that end a section are skipped with a warning
  std::vector<InputProblem> problems_;
  std::array<SectionState, kSectionKinds> sections_{};
  OpenSection open_;
  std::int32_t count_ = 0;                 // lines read
  std::string firstLine_;                  // the first line's stored bytes
  std::int32_t endHeader_ = -1;            // index of the header of no kind that ended the reading
  std::string endHeaderText_;              // its stored bytes
  std::vector<std::int32_t> cutLines_;     // lines of item rows whose name is cut, ascending
  std::int32_t firstCarriageReturn_ = -1;  // index of the first read line with a CRLF end
  bool carriageReturnExplained_ = false;
  bool hiddenHeaderReported_ = false;
};

}  // namespace

std::vector<InputProblem> CheckLinkInput(std::FILE* stream, const LinkInput* readerRows,
                                         bool skipEndBlanks) {
  return Checker(readerRows, skipEndBlanks).Run(stream);
}

bool HasError(const std::vector<InputProblem>& problems) {
  return std::any_of(problems.begin(), problems.end(), [](const InputProblem& problem) {
    return problem.severity == InputProblem::Severity::error;
  });
}

bool HasReaderError(const std::vector<InputProblem>& problems) {
  return std::any_of(problems.begin(), problems.end(), [](const InputProblem& problem) {
    return problem.severity == InputProblem::Severity::error && !problem.classicReads;
  });
}

bool FailsCheckOnly(const InputProblem& problem) {
  return problem.severity == InputProblem::Severity::warning && problem.stopsClassicRun;
}

std::vector<InputProblem> CheckLinkPlans(const LinkInput& input, const Settings& settings) {
  std::vector<InputProblem> problems;
  for (const Method method : {Method::stockingLord, Method::haebara}) {
    const CurvePlan plan = PlanFor(input, settings, method);
    const std::string title = MethodTitle(method);
    if (plan.status == MethodStatus::failed) {
      problems.push_back({InputProblem::Severity::error, 0, title + " cannot run: " + plan.reason});
    } else if (!plan.note.empty()) {
      problems.push_back({InputProblem::Severity::warning, 0, title + ": " + plan.note});
    }
  }
  return problems;
}

bool PassesCheck(const ReadOutcome& read) {
  return read.ok && std::none_of(read.problems.begin(), read.problems.end(), FailsCheckOnly);
}

}  // namespace qz
