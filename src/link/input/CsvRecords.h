// Splitting a comma- or tab-separated file into records of fields, each with the line it starts on
// and its column, for the readers of item tables, ability points, anchors and model maps. Fields
// follow RFC 4180 (libcsv does the tokenising): a field in double quotes may hold separators, line
// ends and doubled quotes; blanks around an unquoted field are dropped. Lines end at LF, with a CR
// before it dropped (CRLF files read like LF files); a UTF-8 byte-order mark at the very start is
// skipped. A record whose every field is empty (a blank line, or only separators) is no record: at
// the end of the file it is dropped silently, elsewhere with a warning (the first 20 on their
// lines, the rest counted in one warning on line 0). A quote inside an unquoted
// field, text after a closing quote or a quoted field still open at the end of the file is an
// error that ends the reading. Bytes are kept as they are: NUL bytes and bytes that are not UTF-8
// reach the fields, and the readers reject them where they matter (names).
//
// Also the small cell-level helpers the readers share: numbers, empty cells, words, names, the
// quoting of a cell for writing and for a message.
//
// Index base: lines and columns count from 1 (InputProblem::line 0 is the file as a whole);
// records and fields are zero-based vectors in file order.
// Module state: none.
#ifndef QZ_LINK_INPUT_CSVRECORDS_H
#define QZ_LINK_INPUT_CSVRECORDS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/LinkModel.h"

namespace qz {

constexpr char kCommaSeparator = ',';
constexpr char kTabSeparator = '\t';

// One field: its text without quotes and surrounding blanks, the line its first byte is on and its
// column (the field's position in the record, from 1).
struct CsvField {
  std::string text;
  std::int32_t line = 0;
  std::int32_t column = 0;
};

// One record: the line it starts on and its fields, never all empty.
struct CsvRecord {
  std::int32_t line = 0;
  std::vector<CsvField> fields;
};

// A file split into records. `ok` is false when an error ended the reading (`problems` says where);
// the records before it are kept. Warnings (blank lines) do not clear `ok`.
struct CsvFile {
  bool ok = false;
  std::string file;  // the name for messages
  char separator = kCommaSeparator;
  std::vector<CsvRecord> records;
  std::vector<InputProblem> problems;
};

// The separator of a file: by the extension of `fileName` (.csv comma; .tsv, .tab and .txt tab,
// compared without regard to case), otherwise from `firstLine`: tab when it holds a tab and no
// comma, else comma.
char SniffSeparator(const std::string& fileName, std::string_view firstLine);

// Splits `text`, the whole contents of a file, with the separator SniffSeparator gives for
// `fileName` (used in messages too) and the text's first line.
CsvFile SplitCsvText(std::string_view text, const std::string& fileName);

// Reads the file `path` to its end into `text` (standard input for "-", pipes too; see
// OpenLinkInput); false, with why in `error`, when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& error);

// Reads the file `path` to its end (ReadWholeFile) and splits it as SplitCsvText does; a file that
// cannot be opened or read gives one error on line 0.
CsvFile ReadCsvFile(const std::string& path);

// What a cell holds as a number.
enum class CellNumber { empty, number, notNumber, notFinite };

// True for a cell that gives no value: nothing but blanks, or R's missing value NA.
bool IsEmptyCell(std::string_view text);

// Reads `text` (blanks around it allowed, one leading '+' allowed) as a decimal number into
// `value`. Out: `value`, set only for CellNumber::number. NaN, infinities and numbers beyond the
// double range (above its largest value, or so small that they would read as 0) are notFinite;
// "NA" and blank cells are empty.
CellNumber ReadNumberCell(std::string_view text, double& value);

// What is wrong with a cell of `text` that ReadNumberCell found of `kind`: "'abc' is not a
// number", "'NaN' is not a finite number", "the cell is empty".
std::string NumberProblem(CellNumber kind, std::string_view text);

// True when `a` and `b` are the same word without regard to ASCII case.
bool SameWord(std::string_view a, std::string_view b);

// True for an item name a reader accepts: not empty, well-formed UTF-8, no NUL or other ASCII
// control byte (a tab included).
bool IsValidName(std::string_view text);

// `text` for a message: bytes that are not printable UTF-8 as '?', cut after kShownBytes bytes
// with "..." added.
std::string Shown(std::string_view text);
constexpr std::size_t kShownBytes = 60;

// `text` as one field of a file with `separator`: in double quotes, inner quotes doubled, when it
// holds the separator, a quote, a CR or an LF or begins or ends with a blank or a tab (which the
// splitting would drop); as it is otherwise.
std::string CsvCell(std::string_view text, char separator);

// `value` with 17 significant digits (%.17g), which read back as the same double.
std::string RoundTrip(double value);

// A problem as the command prints it: "FILE:LINE: message", "FILE:LINE: warning: message", and
// "FILE: message" for line 0.
std::string FormatProblem(const std::string& file, const InputProblem& problem);

// Errors a reader reports before it stops (one more error says that it stopped).
constexpr std::size_t kMaxErrors = 100;

// Collects the problems of one file into `out`, a column's label leading the message
// ("column 'b2': ..."; no label: the message alone), and counts the errors.
class ProblemList {
 public:
  explicit ProblemList(std::vector<InputProblem>& out) : out_(out) {}
  void Error(std::int32_t line, const std::string& label, const std::string& message);
  void Warning(std::int32_t line, const std::string& label, const std::string& message);
  std::size_t errors() const { return errors_; }
  // True once kMaxErrors errors are in, adding on `line` the error that says the reading stopped.
  bool Full(std::int32_t line);

 private:
  void Add(InputProblem::Severity severity, std::int32_t line, const std::string& label,
           const std::string& message);
  std::vector<InputProblem>& out_;
  std::size_t errors_ = 0;
};

// Puts `problems` in line order, those of the file as a whole (line 0) first, keeping the order
// of the problems of one line.
void InLineOrder(std::vector<InputProblem>& problems);

// The label of column `index` (zero-based) of a header: "column 'b2'", or "column 3" for a column
// whose header is empty.
std::string ColumnLabel(const std::string& header, std::size_t index);

// A line or count as InputProblem holds it: `value` capped at the largest std::int32_t.
std::int32_t LineNumber(std::int64_t value);

}  // namespace qz

#endif  // QZ_LINK_INPUT_CSVRECORDS_H
