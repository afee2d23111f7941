#include "link/input/InputCheck.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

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
  std::string text;     // the stored bytes, the line feed included when it was stored
  std::int32_t length;  // characters before the line end, however many were stored
};

std::vector<InputLine> ReadLines(std::FILE* stream) {
  std::vector<InputLine> lines;
  char buffer[kLineBufferSize];
  for (std::int32_t length; (length = ReadWholeLine(stream, buffer, kLineBufferSize)) >= 0;) {
    std::size_t stored = static_cast<std::size_t>(kLineBufferSize - 1);
    if (length <= kMaxRowLength) {
      stored = static_cast<std::size_t>(length) + (buffer[length] == '\n' ? 1 : 0);
    }
    lines.push_back({std::string(buffer, stored), length});
  }
  return lines;
}

bool IsHeader(const InputLine& line) { return !line.text.empty() && line.text[0] == '$'; }

bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; });
}

// True when a carriage return ends the line's text, before its line feed if it has one.
bool EndsWithCarriageReturn(const std::string& text) {
  const std::size_t end = !text.empty() && text.back() == '\n' ? text.size() - 1 : text.size();
  return end > 0 && text[end - 1] == '\r';
}

// The first run of non-white characters of a row, as the name scan sees it (up to a zero byte).
std::string FirstToken(const char* text) {
  while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text)) != 0) ++text;
  const char* end = text;
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end)) == 0) ++end;
  return std::string(text, end);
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

// One item row of a section that was read.
struct ItemRow {
  std::string name;  // as the reader keeps it: at most 8 bytes
  std::int32_t line;
  bool cut;  // the name in the file is longer than 8 bytes
};

// What the reading keeps of the last section of one kind.
struct SectionState {
  bool seen = false;  // a header of this kind was read
  bool ok = false;    // its section was read without failure
  std::int32_t header = 0;
  std::int32_t rows = 0;
  bool weighted = false;       // ability sections: two columns
  std::vector<ItemRow> items;  // item sections
};

class Checker {
 public:
  Checker(std::vector<InputLine> lines, bool readerAccepted, bool skipEndBlanks)
      : lines_(std::move(lines)), readerAccepted_(readerAccepted), skipEndBlanks_(skipEndBlanks) {}

  std::vector<InputProblem> Run() {
    ReadAll();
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
  std::int32_t Count() const { return static_cast<std::int32_t>(lines_.size()); }
  static std::int32_t Number(std::int32_t index) { return index + 1; }

  // True when the first line is a header behind a byte-order mark, which the reading skips.
  bool HasHiddenHeader() const {
    if (lines_.empty()) return false;
    const std::string& first = lines_[0].text;
    return first.compare(0, kByteOrderMarkBytes, kByteOrderMark) == 0 &&
           first.size() > kByteOrderMarkBytes && first[kByteOrderMarkBytes] == '$';
  }

  // Kind of the header that a byte-order mark hides; kSectionNone when there is none.
  std::int16_t HiddenHeaderKind() const {
    if (!HasHiddenHeader()) return kSectionNone;
    return ClassifyHeaderLine(lines_[0].text.c_str() + kByteOrderMarkBytes);
  }

  void ReadAll() {
    if (lines_.empty()) {
      Error(0,
            "the input is empty: it needs an $Item_Parameters and a $Link_Item_Parameters "
            "section");
      return;
    }
    std::int32_t i = 0;
    while (i < Count() && !IsHeader(lines_[i])) ++i;
    if (i == Count()) {
      ReportNoHeader();
      return;
    }
    for (;;) {
      const std::int16_t kind = ClassifyHeaderLine(lines_[i].text.c_str());
      if (kind == kSectionNone) {
        endHeader_ = i;
        break;
      }
      NoteCarriageReturn(i);
      std::int32_t end = i + 1;
      while (end < Count() && !IsHeader(lines_[end])) ++end;
      ReadSection(kind, i, end);
      if (end == Count()) break;
      i = end;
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

  void NoteCarriageReturn(std::int32_t index) {
    if (firstCarriageReturn_ < 0 && EndsWithCarriageReturn(lines_[index].text)) {
      firstCarriageReturn_ = index;
    }
  }

  void ReadSection(std::int16_t kind, std::int32_t header, std::int32_t end) {
    SectionState state;
    state.seen = true;
    state.header = Number(header);
    if (skipEndBlanks_) end = SkipEndBlanks(kind, header, end);
    state.rows = end - header - 1;
    if (state.rows == 0) {
      Error(Number(header), Section(kind) +
                                " has no rows: add its rows after this header, or "
                                "remove the header");
    } else if (kind == kSectionNewItems || kind == kSectionLinkItems) {
      state.ok = ReadItemRows(kind, header + 1, end, state.items);
    } else {
      state.ok = ReadThetaRows(kind, header + 1, end, state.weighted);
    }
    sections_[kind] = std::move(state);
  }

  // The end of a section's rows without the blank lines that end it, with a warning that they are
  // skipped; a section of blank lines only keeps them, to fail as the reader fails.
  std::int32_t SkipEndBlanks(std::int16_t kind, std::int32_t header, std::int32_t end) {
    std::int32_t content = end;
    while (content > header + 1 && IsBlank(lines_[content - 1].text)) --content;
    if (content == end || content == header + 1) return end;
    Warning(Number(content), std::to_string(end - content) + " blank line(s) at the end of " +
                                 Section(kind) +
                                 " from this line: skipped (qz stops on them: remove them for qz)");
    return content;
  }

  // False, with the problem reported, when the row is longer than the reader's buffer holds.
  bool CheckLength(std::int32_t index) {
    if (lines_[index].length <= kMaxRowLength) return true;
    Error(Number(index), "the line has " + std::to_string(lines_[index].length) +
                             " characters; a row holds at most " + std::to_string(kMaxRowLength) +
                             ": shorten it");
    return false;
  }

  // Reports a row that gives no values at all; true when it did.
  bool ReportEmptyRow(std::int16_t kind, std::int32_t index) {
    const std::string& text = lines_[index].text;
    if (IsBlank(text)) {
      Error(Number(index),
            "blank line inside " + Section(kind) + ": remove it (" + ReadingRule() + ")");
      return true;
    }
    if (std::strlen(text.c_str()) < text.size() && IsBlank(text.c_str())) {
      Error(Number(index), "the row holds a zero byte before any value: remove it");
      return true;
    }
    return false;
  }

  bool ReadItemRows(std::int16_t kind, std::int32_t begin, std::int32_t end,
                    std::vector<ItemRow>& items) {
    bool ok = true;
    for (std::int32_t i = begin; i < end; ++i) {
      NoteCarriageReturn(i);
      if (!CheckLength(i)) {
        ok = false;
        continue;
      }
      char name[kNameBytes + 1];
      double a, b, c;
      const int got = std::sscanf(lines_[i].text.c_str(), "%8s %lf %lf %lf", name, &a, &b, &c);
      if (got < 4) {
        if (!ReportEmptyRow(kind, i)) ReportShortItemRow(kind, i, got);
        ok = false;
        continue;
      }
      const std::string token = FirstToken(lines_[i].text.c_str());
      if (token.size() > kNameBytes) WarnCutName(i, token);
      CheckParameters(Number(i), name, a, b, c);
      items.push_back({name, Number(i), token.size() > kNameBytes});
    }
    return ok;
  }

  // The ranges of a 3PL item's parameters: a finite a above 0, a finite b, 0 <= c < 1.
  void CheckParameters(std::int32_t line, const char* name, double a, double b, double c) {
    const std::string item = std::string("the item '") + name + "' has ";
    if (!(std::isfinite(a) && a > 0.0)) {
      RuleError(line, item + "a = " + ValueText(a) + ": a must be a finite number above 0");
    }
    if (!std::isfinite(b))
      RuleError(line, item + "b = " + ValueText(b) + ": b must be a finite number");
    if (!(c >= 0.0 && c < 1.0)) {
      RuleError(line, item + "c = " + ValueText(c) + ": c must be at least 0 and below 1");
    }
  }

  void ReportShortItemRow(std::int16_t kind, std::int32_t index, int got) {
    const int numbers = std::max(got - 1, 0);
    Error(Number(index), "the row of " + Section(kind) + " gives " + std::to_string(numbers) +
                             " of the 3 numbers after the item name: every row needs a name and "
                             "the numbers a, b and c");
  }

  void WarnCutName(std::int32_t index, const std::string& token) {
    Warning(Number(index), "the item name '" + token + "' is longer than 8 bytes: it is read as '" +
                               token.substr(0, kNameBytes) + "' and its rest '" +
                               token.substr(kNameBytes) +
                               "' as the start of a, which shifts a, b and c; shorten the name to "
                               "8 bytes");
  }

  bool ReadThetaRows(std::int16_t kind, std::int32_t begin, std::int32_t end, bool& weighted) {
    const int columns = CountThetaColumns(lines_[begin].text.c_str());
    if (columns != 1 && columns != 2) {
      NoteCarriageReturn(begin);
      if (!ReportEmptyRow(kind, begin)) {
        Error(Number(begin), "the columns of " + Section(kind) +
                                 " cannot be counted on its first row: write a point, or a point "
                                 "and a weight, as plain numbers");
      }
      return false;
    }
    weighted = columns == 2;
    bool ok = true;
    for (std::int32_t i = begin; i < end; ++i) {
      NoteCarriageReturn(i);
      if (!CheckLength(i)) {
        ok = false;
        continue;
      }
      // Rows the reader accepted convert: the conversion, most of the check's time on a long
      // distribution, is not repeated.
      if (readerAccepted_) continue;
      double point, weight;
      const char* text = lines_[i].text.c_str();
      const int got = columns == 1 ? std::sscanf(text, "%lf", &point)
                                   : std::sscanf(text, "%lf %lf", &point, &weight);
      if (got >= columns) continue;
      ok = false;
      if (ReportEmptyRow(kind, i)) continue;
      ReportShortThetaRow(kind, i, columns, got);
    }
    return ok;
  }

  void ReportShortThetaRow(std::int16_t kind, std::int32_t index, int columns, int got) {
    if (columns == 2 && got == 1) {
      Error(Number(index), "the row gives a point but no weight, while " + Section(kind) +
                               " has two columns (its first row decides): give every row a point "
                               "and a weight");
      return;
    }
    Error(Number(index), "the row of " + Section(kind) + " does not begin with " +
                             (columns == 2 ? "two numbers (point and weight)" : "a number") +
                             ": correct or remove it");
  }

  void CheckWholeInput() {
    const bool missing = ReportMissingSections();
    const SectionState& newItems = sections_[kSectionNewItems];
    const SectionState& linkItems = sections_[kSectionLinkItems];
    if (newItems.ok) {
      const NameIndex index = IndexNames(newItems.items);
      WarnRepeatedNames(newItems.items, index);
      if (linkItems.ok) MatchLinkItems(index, linkItems.items);
    }
    if (linkItems.ok) ReportRepeatedLinkItems(linkItems.items);
    CheckDistributionLengths();
    if (!missing) WarnEndHeader();
    WarnHiddenHeader();
    WarnCarriageReturns();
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
      Error(Number(endHeader_), missing + ": the header '" + Shown(lines_[endHeader_].text) +
                                    "' is of no known kind and ends the reading; " +
                                    EndHeaderAdvice());
    } else {
      Error(0, missing + ": add it (the header line begins with '$' in the first column)");
    }
    return true;
  }

  std::string EndHeaderAdvice() const {
    const std::string& text = lines_[endHeader_].text;
    if (EndsWithCarriageReturn(text)) {
      std::string bare = text.substr(0, text.find('\r'));
      if (ClassifyHeaderLine(bare.c_str()) != kSectionNone) {
        return "it ends with a carriage return (CRLF line ends): save the file with LF line ends";
      }
    }
    return "the known keywords are Item_Parameters, Link_Item_Parameters, Theta_Distribution and "
           "Link_Theta_Distribution (case counts)";
  }

  void WarnEndHeader() {
    if (endHeader_ < 0) return;
    const std::int32_t ignored = Count() - endHeader_ - 1;
    Warning(Number(endHeader_), "the header '" + Shown(lines_[endHeader_].text) +
                                    "' is of no known kind: the reading ends here and the " +
                                    std::to_string(ignored) + " line(s) after it are ignored; " +
                                    EndHeaderAdvice());
    if (EndsWithCarriageReturn(lines_[endHeader_].text)) carriageReturnExplained_ = true;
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

  // The new form's items by name: the first row of each name and how many rows have it, so that
  // large sections are checked in one pass. The keys view the rows' own names.
  struct Namesakes {
    const ItemRow* first = nullptr;
    std::int32_t count = 0;
  };
  using NameIndex = std::unordered_map<std::string_view, Namesakes>;

  static NameIndex IndexNames(const std::vector<ItemRow>& items) {
    NameIndex index;
    index.reserve(items.size());
    for (const ItemRow& item : items) {
      Namesakes& namesakes = index[item.name];
      if (namesakes.first == nullptr) namesakes.first = &item;
      ++namesakes.count;
    }
    return index;
  }

  void WarnRepeatedNames(const std::vector<ItemRow>& items, const NameIndex& index) {
    for (const ItemRow& item : items) {
      const ItemRow* first = index.at(item.name).first;
      if (first == &item) continue;
      Warning(item.line, "the item '" + item.name + "' has the name of the item on line " +
                             std::to_string(first->line) +
                             (first->cut || item.cut ? " in its first 8 bytes" : "") +
                             ": a link item of that name is given the parameters of line " +
                             std::to_string(first->line) + "; give the items different names");
    }
  }

  // A link item given twice would count twice in every method.
  void ReportRepeatedLinkItems(const std::vector<ItemRow>& links) {
    const NameIndex index = IndexNames(links);
    for (const ItemRow& link : links) {
      const ItemRow* first = index.at(link.name).first;
      if (first == &link) continue;
      RuleError(link.line, "the link item '" + link.name + "' is given again (first on line " +
                               std::to_string(first->line) +
                               "): give each link item once, or it counts twice in every method");
    }
  }

  void MatchLinkItems(const NameIndex& index, const std::vector<ItemRow>& links) {
    for (const ItemRow& link : links) {
      const auto found = index.find(link.name);
      if (found == index.end()) {
        Error(link.line, "the link item '" + link.name +
                             "' has no namesake in $Item_Parameters (names are compared exactly, "
                             "case counts): add it there or correct the name");
      } else if (found->second.count > 1) {
        Warning(link.line, "the link item '" + link.name + "' has " +
                               std::to_string(found->second.count) +
                               " namesakes in $Item_Parameters: the first, on line " +
                               std::to_string(found->second.first->line) + ", is used");
      }
    }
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

  std::vector<InputLine> lines_;
  const bool readerAccepted_;  // the classic reader read these lines without failure
  const bool skipEndBlanks_;   // blank lines that end a section are skipped with a warning
  std::vector<InputProblem> problems_;
  std::array<SectionState, kSectionKinds> sections_{};
  std::int32_t endHeader_ = -1;            // index of the header of no kind that ended the reading
  std::int32_t firstCarriageReturn_ = -1;  // index of the first read line with a CRLF end
  bool carriageReturnExplained_ = false;
  bool hiddenHeaderReported_ = false;
};

}  // namespace

std::vector<InputProblem> CheckLinkInput(std::FILE* stream, bool readerAccepted,
                                         bool skipEndBlanks) {
  return Checker(ReadLines(stream), readerAccepted, skipEndBlanks).Run();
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
