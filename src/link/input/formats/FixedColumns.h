// Fields of fixed-column lines, as BILOG-MG and PARSCALE write them: a field is read from its
// columns (never split at blanks, since fields may touch), cut where a short line ends.
//
// Index base: columns count from 1.
// Module state: none.
#ifndef QZ_LINK_INPUT_FORMATS_FIXEDCOLUMNS_H
#define QZ_LINK_INPUT_FORMATS_FIXEDCOLUMNS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/input/CsvRecords.h"
#include "link/input/formats/SourceForm.h"

namespace qz {

// A field of a fixed-column line: what it holds (for messages: "slope field") and its first and
// last column.
struct ColumnField {
  const char* what;
  std::size_t first;
  std::size_t last;
};

// Columns `first` to `last` of `line`, cut where the line ends, without blanks around them.
std::string_view ColumnText(std::string_view line, std::size_t first, std::size_t last);
std::string_view FieldText(std::string_view line, const ColumnField& field);

// How a message names a field: "the slope field (columns 37-46)".
std::string FieldPlace(const std::string& what, std::size_t first, std::size_t last);
std::string FieldPlace(const ColumnField& field);

// Reads `field` of `line` as a whole number into `value`; false, with its error, when it is none.
bool ReadCountField(const SourceLine& line, const ColumnField& field, ProblemList& problems,
                    std::int32_t& value);

// Reads `text`, the field of `line` that `where` names (FieldPlace), as a number into `value`;
// false, with its error under `label`, when it is none.
bool ReadNumberField(const SourceLine& line, std::string_view text, const std::string& where,
                     const std::string& label, ProblemList& problems, double& value);
bool ReadNumberField(const SourceLine& line, const ColumnField& field, const std::string& label,
                     ProblemList& problems, double& value);

}  // namespace qz

#endif  // QZ_LINK_INPUT_FORMATS_FIXEDCOLUMNS_H
