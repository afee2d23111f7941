#include "link/input/formats/FixedColumns.h"

#include "link/input/formats/SourceForm.h"

namespace qz {

std::string_view ColumnText(std::string_view line, std::size_t first, std::size_t last) {
  if (line.size() < first) return {};
  return TrimmedBlanks(line.substr(first - 1, last - first + 1));
}

std::string_view FieldText(std::string_view line, const ColumnField& field) {
  return ColumnText(line, field.first, field.last);
}

std::string FieldPlace(const std::string& what, std::size_t first, std::size_t last) {
  return "the " + what + " (columns " + std::to_string(first) + "-" + std::to_string(last) + ")";
}

std::string FieldPlace(const ColumnField& field) {
  return FieldPlace(field.what, field.first, field.last);
}

}  // namespace qz
