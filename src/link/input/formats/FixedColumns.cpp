/*
 * Cuts fields out of fixed-column lines and reads them as numbers. The readers take the text from
 * ColumnText, let the shared number parsers judge it, and on failure add one error that names the
 * field and its columns.
 */
#include "link/input/formats/FixedColumns.h"

namespace qz {

std::string_view ColumnText(std::string_view line, std::size_t first, std::size_t last) {
  // A line that ends before the field gives an empty field; substr would throw for a start beyond
  // the line's end.
  if (line.size() < first) return {};
  // Columns 37-46 become substr(36, 10); on a line of 40 characters substr stops at the end and
  // gives columns 37-40.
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

bool ReadCountField(const SourceLine& line, const ColumnField& field, ProblemList& problems,
                    std::int32_t& value) {
  std::string why;
  if (ReadWholeNumber(FieldText(line.text, field), value, why)) return true;
  problems.Error(line.number, "", FieldPlace(field) + " " + why);
  return false;
}

bool ReadNumberField(const SourceLine& line, std::string_view text, const std::string& where,
                     const std::string& label, ProblemList& problems, double& value) {
  const CellNumber kind = ReadNumberCell(text, value);
  if (kind == CellNumber::number) return true;
  problems.Error(
      line.number, label,
      where + (kind == CellNumber::empty ? " is empty" : " " + NumberProblem(kind, text)));
  return false;
}

bool ReadNumberField(const SourceLine& line, const ColumnField& field, const std::string& label,
                     ProblemList& problems, double& value) {
  return ReadNumberField(line, FieldText(line.text, field), FieldPlace(field), label, problems,
                         value);
}

}  // namespace qz
