// Fields of fixed-column lines, as BILOG-MG and PARSCALE write them: a field is read from its
// columns (never split at blanks, since fields may touch), cut where a short line ends.
//
// Index base: columns count from 1.
// Module state: none.
#ifndef QZ_LINK_INPUT_FORMATS_FIXEDCOLUMNS_H
#define QZ_LINK_INPUT_FORMATS_FIXEDCOLUMNS_H

#include <cstddef>
#include <string>
#include <string_view>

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

}  // namespace qz

#endif  // QZ_LINK_INPUT_FORMATS_FIXEDCOLUMNS_H
