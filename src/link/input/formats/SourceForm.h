// What every reader of a calibration program's parameter file gives (BilogPar.h, ParscalePar.h,
// FlexmirtPrm.h, IrtproPrm.h, IclPar.h): the form's items on the file's own metric, the line of
// each and how its model was decided; and the small text helpers those readers share.
//
// The metric: an item's a is the slope of the program's own logistic, whatever scaling constant
// D_s that program used. An a/b file gives a, b, c and the steps as printed; a slope-intercept
// file, whose logit is s·θ + d, gives a = s (D_s = 1), b = −d/s, GRM thresholds −d_k/s, GPCM steps
// −(d_v − d_(v−1))/s and c = 1/(1 + exp(−logit g)). b, c and the steps mean what they mean in an
// item table (ItemTable.h). FormFile.h puts the slopes on the run's D and checks the ranges.
//
// Index base: items are zero-based vectors in file order; lines count from 1.
// Module state: none.
#ifndef QZ_LINK_INPUT_FORMATS_SOURCEFORM_H
#define QZ_LINK_INPUT_FORMATS_SOURCEFORM_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/LinkModel.h"
#include "link/input/CsvRecords.h"
#include "link/input/ItemTable.h"

namespace qz {

// How an item's model was decided.
enum class ModelOrigin : std::uint8_t {
  file,      // the file names it (a model code or word)
  map,       // the model map names it
  inferred,  // the reader's rule where neither does (dichotomous: 3PL for c != 0, else 2PL)
};

// One form read from a program's file. On failure (`ok` false) the vectors of items are empty and
// `problems` holds at least one error.
struct SourceForm {
  bool ok = false;
  std::string file;
  std::vector<Item> items;             // file order
  std::vector<std::int32_t> lines;     // lines[i]: the line item i starts on
  std::vector<ModelOrigin> origins;    // origins[i]: how item i's model was decided
  std::vector<InputProblem> problems;  // line order, those of the file as a whole first
};

// One line of a file: its number (from 1) and its text without the line end (LF, or CR LF).
struct SourceLine {
  std::int32_t number = 0;
  std::string_view text;
};

// The lines of `text`, a whole file; a UTF-8 byte-order mark at its start is skipped, and a last
// line without a line end is a line too.
std::vector<SourceLine> SourceLines(std::string_view text);

// The lines of `text` (SourceLines) without the blank lines that end it, which every reader drops.
std::vector<SourceLine> ContentLines(std::string_view text);

// True for a line of nothing but blanks and tabs.
bool IsBlankLine(std::string_view text);

// `text` without the blanks and tabs around it.
std::string_view TrimmedBlanks(std::string_view text);

// "item 'NAME'", the label that leads a message on an item's line; empty for an empty name.
std::string ItemLabel(std::string_view name);

// Reads `text` as a whole number (decimal digits, a leading '-' allowed) into `value`; false,
// with the reason in `why` ("is blank", "'x' is not a whole number"), when it is none.
bool ReadWholeNumber(std::string_view text, std::int32_t& value, std::string& why);

// Ends a reading: an error on line 0 when it found no error and no item, `ok` when it found no
// error, the problems in line order, and the items dropped on failure.
void FinishSourceForm(ProblemList& problems, SourceForm& form);

// The fields of `text` separated by runs of blanks and tabs (none leading or trailing).
std::vector<std::string_view> BlankSeparatedFields(std::string_view text);

// The fields of `text` separated by single tabs, each without its surrounding blanks; a line
// without a tab is one field.
std::vector<std::string_view> TabSeparatedFields(std::string_view text);

// The dichotomous model where neither the file nor a model map names it: 3PL for c != 0, 2PL
// for c = 0 (1PL only where something names it).
ItemModel InferredDichotomousModel(double c);

}  // namespace qz

#endif  // QZ_LINK_INPUT_FORMATS_SOURCEFORM_H
