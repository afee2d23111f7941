#include "link/input/CsvRecords.h"

#include <csv.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "link/input/ReadInput.h"

namespace qz {
namespace {

// The UTF-8 byte-order mark, skipped at the start of a file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Size of one read from a file.
constexpr std::size_t kReadChunk = 65536;
// Blank lines warned of one by one; the rest are counted in one warning.
constexpr std::size_t kMaxBlankWarnings = 20;
// libcsv's options: strict quoting, and a quoted field still open at the end is an error.
constexpr unsigned char kParserOptions = CSV_STRICT | CSV_STRICT_FINI;
// Significant digits that carry any double through text and back unchanged.
constexpr int kRoundTripDigits = 17;

// A record ends at LF only; the CR of a CRLF is trimmed as a blank (see IsBlankByte).
int IsRecordEnd(unsigned char byte) { return byte == '\n' ? 1 : 0; }

// Blanks dropped around unquoted fields: space, CR, and tab where tab is not the separator (libcsv
// looks for the separator first, so a tab separator is never taken for a blank).
int IsBlankByte(unsigned char byte) { return byte == ' ' || byte == '\t' || byte == '\r' ? 1 : 0; }

bool IsAllEmpty(const CsvRecord& record) {
  return std::all_of(record.fields.begin(), record.fields.end(),
                     [](const CsvField& field) { return field.text.empty(); });
}

InputProblem Problem(InputProblem::Severity severity, std::int64_t line, std::string message) {
  InputProblem problem;
  problem.severity = severity;
  problem.line = LineNumber(line);
  problem.message = std::move(message);
  return problem;
}

// Feeds a file's bytes to libcsv one line at a time, so that every callback is known to happen on
// the line being fed, and collects the records with their lines and columns.
class RecordSplitter {
 public:
  RecordSplitter(char separator, CsvFile& out) : out_(out) {
    started_ = csv_init(&parser_, kParserOptions) == 0;
    if (!started_) return;
    csv_set_delim(&parser_, static_cast<unsigned char>(separator));
    csv_set_term_func(&parser_, IsRecordEnd);
    csv_set_space_func(&parser_, IsBlankByte);
  }
  ~RecordSplitter() {
    if (started_) csv_free(&parser_);
  }
  RecordSplitter(const RecordSplitter&) = delete;
  RecordSplitter& operator=(const RecordSplitter&) = delete;

  // Splits all of `text`; false when an error ended it (reported in out_.problems).
  bool Split(std::string_view text) {
    if (!started_) return Fail(0, "out of memory for the field splitter");
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
      if (!FeedLine(text.substr(at, next - at))) return false;
      at = next;
    }
    return Finish();
  }

 private:
  // Feeds one line (with its LF, but for a last line without one).
  bool FeedLine(std::string_view piece) {
    const bool continues = recordOpen_;
    if (!continues) {
      recordOpen_ = true;
      current_.line = LineNumber(line_);
      fieldLine_ = line_;
    }
    const std::size_t used =
        csv_parse(&parser_, piece.data(), piece.size(), OnField, OnRecordEnd, this);
    if (outOfMemory_) return Fail(line_, "out of memory for the records");
    if (used < piece.size()) return Fail(line_, ParseErrorMessage(csv_error(&parser_)));
    // A line of blanks alone may end without any field reported: it is a blank line all the same.
    if (!continues && recordOpen_ && IsBlankLine(piece)) {
      recordOpen_ = false;
      blankLines_.push_back(current_.line);
      current_ = CsvRecord();
    }
    if (piece.back() == '\n') ++line_;
    return true;
  }

  // True for a whole line of blanks and its LF.
  static bool IsBlankLine(std::string_view piece) {
    if (piece.back() != '\n') return false;
    piece.remove_suffix(1);
    return std::all_of(piece.begin(), piece.end(),
                       [](char c) { return IsBlankByte(static_cast<unsigned char>(c)) != 0; });
  }

  bool Finish() {
    const std::int64_t openedOn = current_.line;
    if (csv_fini(&parser_, OnField, OnRecordEnd, this) != 0 || csv_error(&parser_) != CSV_SUCCESS) {
      return Fail(openedOn,
                  "a quoted field is not closed before the end of the file: add the "
                  "closing quote (a quote inside a quoted field is written twice)");
    }
    if (outOfMemory_) return Fail(line_, "out of memory for the records");
    WarnInnerBlanks();
    return true;
  }

  static std::string ParseErrorMessage(int error) {
    if (error == CSV_EPARSE) {
      return "a quote inside an unquoted field, or text after a closing quote: put the whole "
             "field in quotes and write each quote inside it twice";
    }
    return std::string("the field cannot be held: ") + csv_strerror(error);
  }

  bool Fail(std::int64_t line, std::string message) {
    out_.problems.push_back(Problem(InputProblem::Severity::error, line, std::move(message)));
    return false;
  }

  // cb1: a field has ended on the line being fed.
  static void OnField(void* text, std::size_t size, void* data) noexcept {
    auto* self = static_cast<RecordSplitter*>(data);
    if (self->outOfMemory_) return;
    try {
      CsvField field;
      if (text != nullptr) field.text.assign(static_cast<const char*>(text), size);
      field.line = LineNumber(self->fieldLine_);
      field.column = LineNumber(static_cast<std::int64_t>(self->current_.fields.size()) + 1);
      self->current_.fields.push_back(std::move(field));
      self->fieldLine_ = self->line_;
    } catch (const std::bad_alloc&) {
      self->outOfMemory_ = true;
    }
  }

  // cb2: the record has ended (at an LF, or at the end of the file).
  static void OnRecordEnd(int, void* data) noexcept {
    auto* self = static_cast<RecordSplitter*>(data);
    self->recordOpen_ = false;
    if (self->outOfMemory_) return;
    try {
      if (IsAllEmpty(self->current_)) {
        self->blankLines_.push_back(self->current_.line);
      } else {
        self->out_.records.push_back(std::move(self->current_));
        self->lastRecordLine_ = self->out_.records.back().line;
      }
      self->current_ = CsvRecord();
    } catch (const std::bad_alloc&) {
      self->outOfMemory_ = true;
    }
  }

  // Every blank line before the last record gets its warning; those after it are the file's end.
  // After kMaxBlankWarnings of them, one more warning counts the rest.
  void WarnInnerBlanks() {
    std::size_t inner = 0;
    for (std::int32_t blank : blankLines_) {
      if (blank >= lastRecordLine_) break;
      if (++inner <= kMaxBlankWarnings) {
        out_.problems.push_back(
            Problem(InputProblem::Severity::warning, blank, "a blank line is skipped"));
      }
    }
    if (inner > kMaxBlankWarnings) {
      out_.problems.push_back(
          Problem(InputProblem::Severity::warning, 0,
                  std::to_string(inner - kMaxBlankWarnings) + " more blank lines are skipped"));
    }
  }

  csv_parser parser_{};
  bool started_ = false;
  CsvFile& out_;
  std::int64_t line_ = 1;       // the line being fed
  std::int64_t fieldLine_ = 1;  // the line the next field starts on
  bool recordOpen_ = false;     // a record has started and not ended
  bool outOfMemory_ = false;    // a callback could not store its field or record
  CsvRecord current_;
  std::int32_t lastRecordLine_ = 0;
  std::vector<std::int32_t> blankLines_;
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Length of the well-formed UTF-8 sequence at text[at], 0 when there is none (overlong forms,
// surrogates and code points above U+10FFFF are not well-formed).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

char SniffSeparator(const std::string& fileName, std::string_view firstLine) {
  const std::string lower = Lower(fileName);
  if (EndsWith(lower, ".csv")) return kCommaSeparator;
  if (EndsWith(lower, ".tsv") || EndsWith(lower, ".tab") || EndsWith(lower, ".txt")) {
    return kTabSeparator;
  }
  const bool tab = firstLine.find('\t') != std::string_view::npos;
  const bool comma = firstLine.find(',') != std::string_view::npos;
  return tab && !comma ? kTabSeparator : kCommaSeparator;
}

CsvFile SplitCsvText(std::string_view text, const std::string& fileName) {
  CsvFile out;
  out.file = fileName;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  out.separator = SniffSeparator(fileName, text.substr(0, text.find('\n')));
  try {
    RecordSplitter splitter(out.separator, out);
    out.ok = splitter.Split(text);
  } catch (const std::bad_alloc&) {
    out.ok = false;
    out.problems.push_back(
        Problem(InputProblem::Severity::error, 0, "out of memory for the records"));
  }
  return out;
}

bool ReadWholeFile(const std::string& path, std::string& text, std::string& error) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(OpenLinkInput(path, error),
                                                               std::fclose);
  text.clear();
  if (stream == nullptr) return false;
  try {
    char chunk[kReadChunk];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stream.get())) > 0) text.append(chunk, n);
  } catch (const std::bad_alloc&) {
    error = "out of memory for its contents";
    return false;
  }
  if (std::ferror(stream.get()) == 0) return true;
  error = "cannot be read to its end";
  return false;
}

CsvFile ReadCsvFile(const std::string& path) {
  std::string text, error;
  if (!ReadWholeFile(path, text, error)) {
    CsvFile out;
    out.file = path;
    out.problems.push_back(Problem(InputProblem::Severity::error, 0, error));
    return out;
  }
  return SplitCsvText(text, path);
}

bool IsEmptyCell(std::string_view text) {
  const std::string_view trimmed = TrimBlanks(text);
  return trimmed.empty() || trimmed == "NA";
}

CellNumber ReadNumberCell(std::string_view text, double& value) {
  if (IsEmptyCell(text)) return CellNumber::empty;
  std::string_view digits = TrimBlanks(text);
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  double read = 0.0;
  const char* const end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, read);
  if (error == std::errc::invalid_argument || stop != end) return CellNumber::notNumber;
  // Beyond the range of a double, too large or too small to be told from 0.
  if (error == std::errc::result_out_of_range) return CellNumber::notFinite;
  if (!std::isfinite(read)) return CellNumber::notFinite;
  value = read;
  return CellNumber::number;
}

std::string NumberProblem(CellNumber kind, std::string_view text) {
  switch (kind) {
    case CellNumber::empty:
      return "the cell is empty";
    case CellNumber::notFinite:
      return "'" + Shown(text) + "' is not a finite number";
    default:
      return "'" + Shown(text) + "' is not a number";
  }
}

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool IsValidName(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t at = 0; at < text.size();) {
    if (IsControlByte(static_cast<unsigned char>(text[at]))) return false;
    const std::size_t length = Utf8Length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string Shown(std::string_view text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    if (shown.size() >= kShownBytes) return shown + "...";
    const std::size_t length = Utf8Length(text, at);
    if (length == 0 || IsControlByte(static_cast<unsigned char>(text[at]))) {
      shown += '?';
      ++at;
    } else {
      shown.append(text.substr(at, length));
      at += length;
    }
  }
  return shown;
}

std::string CsvCell(std::string_view text, char separator) {
  const bool edgeBlank =
      !text.empty() && (IsBlankByte(static_cast<unsigned char>(text.front())) != 0 ||
                        IsBlankByte(static_cast<unsigned char>(text.back())) != 0);
  const char special[] = {separator, '"', '\r', '\n'};
  const bool needsQuotes = edgeBlank || text.find_first_of(std::string_view(
                                            special, sizeof special)) != std::string_view::npos;
  if (!needsQuotes) return std::string(text);
  std::string cell = "\"";
  for (char c : text) {
    if (c == '"') cell += '"';
    cell += c;
  }
  return cell + '"';
}

std::string RoundTrip(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", kRoundTripDigits, value);
  return text;
}

std::string FormatProblem(const std::string& file, const InputProblem& problem) {
  std::string text = file;
  if (problem.line > 0) text += ':' + std::to_string(problem.line);
  text += ": ";
  if (problem.severity == InputProblem::Severity::warning) text += "warning: ";
  return text + problem.message;
}

void ProblemList::Error(std::int32_t line, const std::string& label, const std::string& message) {
  Add(InputProblem::Severity::error, line, label, message);
  ++errors_;
}

void ProblemList::Warning(std::int32_t line, const std::string& label, const std::string& message) {
  Add(InputProblem::Severity::warning, line, label, message);
}

bool ProblemList::Full(std::int32_t line) {
  if (errors_ < kMaxErrors) return false;
  Add(InputProblem::Severity::error, line, "",
      "the reading stopped after " + std::to_string(kMaxErrors) + " errors");
  return true;
}

void ProblemList::Add(InputProblem::Severity severity, std::int32_t line, const std::string& label,
                      const std::string& message) {
  InputProblem problem;
  problem.severity = severity;
  problem.line = line;
  problem.message = label.empty() ? message : label + ": " + message;
  out_.push_back(std::move(problem));
}

void InLineOrder(std::vector<InputProblem>& problems) {
  std::stable_sort(problems.begin(), problems.end(),
                   [](const InputProblem& x, const InputProblem& y) { return x.line < y.line; });
}

std::string ColumnLabel(const std::string& header, std::size_t index) {
  if (header.empty()) return "column " + std::to_string(index + 1);
  return "column '" + Shown(header) + "'";
}

std::int32_t LineNumber(std::int64_t value) {
  constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::min(value, kLargest));
}

}  // namespace qz
