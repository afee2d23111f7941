#include "link/input/ThetaFile.h"

#include <cmath>

#include "link/input/CsvRecords.h"

namespace qz {
namespace {

// The columns an ability file may have: the points, and their weights.
constexpr std::size_t kMaxThetaColumns = 2;
constexpr char kThetaHeader[] = "theta";
constexpr char kWeightHeader[] = "weight";

bool IsHeader(const CsvRecord& record) { return SameWord(record.fields[0].text, kThetaHeader); }

// The columns of the file: those of its header (`header` true) or of its first row; 0, with the
// error, when they are not one of the two forms.
std::size_t ColumnsOf(const CsvRecord& first, bool header, ProblemList& problems) {
  const std::size_t columns = first.fields.size();
  const bool headerFits =
      !header || columns == 1 || (columns == 2 && SameWord(first.fields[1].text, kWeightHeader));
  if (columns > kMaxThetaColumns || !headerFits) {
    problems.Error(first.line, "",
                   "an ability file has one column (theta) or two (theta,weight), with that "
                   "header or none");
    return 0;
  }
  return columns;
}

// Reads the cell of `field` into `value`; false, with its error, for anything but a finite number.
bool ReadCell(const CsvField& field, const char* header, ProblemList& problems, double& value) {
  const CellNumber kind = ReadNumberCell(field.text, value);
  if (kind == CellNumber::number) return true;
  problems.Error(
      field.line, std::string("column '") + header + "'",
      NumberProblem(kind, field.text) + (kind == CellNumber::empty ? ": give a number" : ""));
  return false;
}

// Reads one data row into `points` (and `weights` for two columns), reporting its errors.
void ReadRow(const CsvRecord& row, std::size_t columns, ProblemList& problems,
             std::vector<double>& points, std::vector<double>& weights) {
  if (row.fields.size() != columns) {
    problems.Error(row.line, "",
                   "the row has " + std::to_string(row.fields.size()) + " cells, the file " +
                       std::to_string(columns) + " columns");
    return;
  }
  double point = 0.0;
  double weight = 0.0;
  ReadCell(row.fields[0], kThetaHeader, problems, point);
  points.push_back(point);
  if (columns < kMaxThetaColumns) return;
  if (ReadCell(row.fields[1], kWeightHeader, problems, weight) && weight < 0.0) {
    problems.Error(row.fields[1].line, "column 'weight'",
                   "the weight " + Shown(row.fields[1].text) + " is below 0");
  }
  weights.push_back(weight);
}

// The errors of the distribution as a whole: no points, weights without a positive finite sum.
void CheckWhole(const AbilitySection& section, ProblemList& problems) {
  if (section.points.empty()) {
    problems.Error(0, "", "no ability points");
    return;
  }
  if (!section.weighted()) return;
  double sum = 0.0;
  for (double weight : section.weights) sum += weight;
  if (!(sum > 0.0) || !std::isfinite(sum)) {
    problems.Error(0, "", "the weights must have a positive, finite sum");
  }
}

ThetaInput ReadTheta(const CsvFile& csv) {
  ThetaInput input;
  input.file = csv.file;
  input.problems = csv.problems;
  ProblemList problems(input.problems);
  if (!csv.ok) return input;
  const bool header = !csv.records.empty() && IsHeader(csv.records[0]);
  const std::size_t columns = csv.records.empty() ? 1 : ColumnsOf(csv.records[0], header, problems);
  std::vector<double> points, weights;
  for (std::size_t r = header ? 1 : 0; columns > 0 && r < csv.records.size(); ++r) {
    if (problems.Full(csv.records[r].line)) break;
    ReadRow(csv.records[r], columns, problems, points, weights);
  }
  input.section.points = std::move(points);
  input.section.weights = std::move(weights);
  if (problems.errors() == 0) CheckWhole(input.section, problems);
  input.ok = problems.errors() == 0;
  InLineOrder(input.problems);
  input.section.present = input.ok;
  if (!input.ok) input.section = AbilitySection();
  return input;
}

}  // namespace

ThetaInput ReadThetaText(std::string_view text, const std::string& fileName) {
  return ReadTheta(SplitCsvText(text, fileName));
}

ThetaInput ReadThetaFile(const std::string& path) { return ReadTheta(ReadCsvFile(path)); }

}  // namespace qz
