/*
 * Turns fields of tab-delimited parameter lines into checked numbers, and slope-intercept values
 * into the a/b form of an item. Text flows from FilledLines through PrmFields into a
 * PrmFieldReader, whose reading methods end in Fail on bad input, so one call both records the
 * error and yields false. The arithmetic functions check no slope themselves: s must already have
 * passed PrmFieldReader::Slope or be known to be nonzero. For a partial-credit item,
 * CategoryIntercepts comes first and its result feeds StepsOfCategoryIntercepts.
 */
#include "link/input/formats/SlopeIntercept.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace qz {
namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

double DifficultyOfIntercept(double d, double s) { return -d / s; }

double AsymptoteOfLogit(double logitG) { return 1.0 / (1.0 + std::exp(-logitG)); }

// Order is kept: d = (2, 1, -1) with s = 2 gives b = (-1, -0.5, 0.5), so falling intercepts become
// rising thresholds.
std::vector<double> ThresholdsOfIntercepts(const std::vector<double>& d, double s) {
  std::vector<double> b;
  b.reserve(d.size());
  for (double dk : d) b.push_back(DifficultyOfIntercept(dk, s));
  return b;
}

void SetGradedItem(double s, std::vector<double> thresholds, Item& item) {
  item.a = s;
  // One threshold means two categories, stored in b rather than steps. Fields not assigned here,
  // such as c, stay as the caller left them.
  if (thresholds.size() == 1) {
    item.model = ItemModel::twoPL;
    item.b = thresholds[0];
  } else {
    item.model = ItemModel::grm;
    item.steps = std::move(thresholds);
  }
}

double TrendEntry(std::int64_t k, std::int64_t j, std::int64_t categories) {
  // The sine formula would give 0 all down column 1, so the linear column is handled apart.
  if (j == 1) return static_cast<double>(k);
  // sin(π(j−1)k/(K−1)) with the angle reduced to [0, 2π): r/(K−1) half turns, r < 2(K−1).
  const std::int64_t halfTurn = categories - 1;
  // Reducing in integers keeps the angle exact: K = 4, k = 2, j = 3 gives r = 4 mod 6 = 4, hence
  // sin(4π/3), about -0.866.
  const std::int64_t r = ((j - 1) * k) % (2 * halfTurn);
  // std::sin of the rounded kPi is tiny but not 0, so whole half turns are answered without it.
  if (r == 0 || r == halfTurn) return 0.0;
  return std::sin(kPi * static_cast<double>(r) / static_cast<double>(halfTurn));
}

bool CategoryIntercepts(std::int64_t type, const std::vector<double>& gamma,
                        std::vector<double>& d) {
  const std::int64_t categories = static_cast<std::int64_t>(gamma.size()) + 1;
  if (type == kIdentityContrasts) {
    d.assign(1, 0.0);
    d.insert(d.end(), gamma.begin(), gamma.end());
    return true;
  }
  if (type != kTrendContrasts) return false;
  // The type is settled before d is first written, which leaves d untouched on refusal. d and
  // gamma must be different vectors, since gamma is still read while d fills.
  d.assign(static_cast<std::size_t>(categories), 0.0);
  // d_k = Σ_j T(k, j)·γ_j
  for (std::int64_t k = 0; k < categories; ++k) {
    // With trend contrasts γ = (1, 0.5), K = 3: row 0 sums to 0, row 1 to 1 + 0.5 = 1.5 and row 2
    // to 2 + 0 = 2.
    double sum = 0.0;
    for (std::int64_t j = 1; j < categories; ++j) {
      sum += TrendEntry(k, j, categories) * gamma[static_cast<std::size_t>(j - 1)];
    }
    d[static_cast<std::size_t>(k)] = sum;
  }
  return true;
}

// d = (0, 1.5, 2) with s = 0.5 gives steps (-3, -1). Fewer than two intercepts give no steps.
std::vector<double> StepsOfCategoryIntercepts(const std::vector<double>& d, double s) {
  std::vector<double> steps;
  // b_v = −(d_v − d_(v−1))/s
  for (std::size_t v = 1; v < d.size(); ++v) steps.push_back(-(d[v] - d[v - 1]) / s);
  return steps;
}

// The comparison is exact, with no tolerance: 0.9999 in front or 0.0001 later refuses the item. A
// single contrast of 1 passes.
bool IsGpcScoring(const std::vector<double>& alpha) {
  if (alpha.empty() || alpha[0] != 1.0) return false;
  for (std::size_t j = 1; j < alpha.size(); ++j) {
    if (alpha[j] != 0.0) return false;
  }
  return true;
}

// Only the end is trimmed, so inner empty fields keep later positions right: "a", tab, tab, "b",
// tab gives three fields. The views point into `text`, which must outlive them.
std::vector<std::string_view> PrmFields(std::string_view text) {
  std::vector<std::string_view> fields = TabSeparatedFields(text);
  while (!fields.empty() && fields.back().empty()) fields.pop_back();
  return fields;
}

std::vector<SourceLine> FilledLines(std::string_view text, ProblemList& problems) {
  std::vector<SourceLine> filled;
  // ContentLines has already dropped the blank lines at the end, so one met here has a filled line
  // after it. Kept lines retain their file numbers.
  for (const SourceLine& line : ContentLines(text)) {
    if (IsBlankLine(line.text)) {
      problems.Warning(line.number, "", "a blank line is skipped");
    } else {
      filled.push_back(line);
    }
  }
  return filled;
}

// Both `fields` and `problems` are held by reference and must outlive the reader; the label is
// owned.
PrmFieldReader::PrmFieldReader(const std::vector<std::string_view>& fields, std::int32_t line,
                               std::string label, ProblemList& problems)
    : fields_(fields), line_(line), label_(std::move(label)), problems_(problems) {}

std::string PrmFieldReader::FieldName(std::size_t index, const std::string& what) {
  return "field " + std::to_string(index + 1) + " (" + what + ")";
}

bool PrmFieldReader::Number(std::size_t index, const std::string& what, double& value) {
  // The bound is tested first because the line may be shorter than its kind requires, and indexing
  // the vector does not check.
  if (index >= fields_.size()) return Fail(FieldName(index, what) + " is missing");
  const std::string_view text = fields_[index];
  if (text.empty()) return Fail(FieldName(index, what) + " is empty");
  CellNumber kind = ReadNumberCell(text, value);
  if (kind == CellNumber::number) return true;
  if (kind == CellNumber::empty) kind = CellNumber::notNumber;  // "NA": no value in this format
  return Fail(FieldName(index, what) + ": " + NumberProblem(kind, text));
}

// Stops at the first bad field, so one call reports at most one error. With first = 3 and what =
// "d", messages name field 4 (d_1), then field 5 (d_2).
bool PrmFieldReader::Numbers(std::size_t first, std::size_t count, const std::string& what,
                             std::vector<double>& values) {
  values.assign(count, 0.0);
  for (std::size_t i = 0; i < count; ++i) {
    if (!Number(first + i, what + "_" + std::to_string(i + 1), values[i])) return false;
  }
  return true;
}

bool PrmFieldReader::Whole(std::size_t index, const std::string& what, std::int64_t& value) {
  if (index >= fields_.size()) return Fail(FieldName(index, what) + " is missing");
  const std::string_view text = fields_[index];
  const char* const end = text.data() + text.size();
  // from_chars stops at the first character it can't use, so "3.0" parses as 3 with `stop` at the
  // point; comparing with `end` refuses it. `value` may then already be changed, so use it only on
  // true.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) {
    return Fail(FieldName(index, what) + ": '" + Shown(text) + "' is not a whole number");
  }
  return true;
}

bool PrmFieldReader::Slope(std::size_t index, double& s) {
  if (!Number(index, "slope s", s)) return false;
  if (s > 0.0) return true;
  return Fail(FieldName(index, "slope s") + ": " + Shown(fields_[index]) +
              " is not above 0 (b = -d/s needs a positive slope)");
}

bool PrmFieldReader::FieldCount(std::int64_t expected, const std::string& kind) {
  const auto size = static_cast<std::int64_t>(fields_.size());
  if (size == expected) return true;
  std::string message =
      kind + " has " + std::to_string(expected) + " fields; this one has " + std::to_string(size);
  // A line without any tab arrives as one field, hence the hint.
  if (size == 1) message += " (fields are separated by tabs)";
  return Fail(message);
}

bool PrmFieldReader::Fail(const std::string& message) {
  problems_.Error(line_, label_, message);
  return false;
}

bool ReadGpcScoringType(PrmFieldReader& reader, std::size_t index, const std::string& what) {
  std::int64_t type = 0;
  if (!reader.Whole(index, what, type)) return false;
  // Identity contrasts are refused here too, though ReadInterceptType accepts them for the
  // intercepts.
  if (type == kTrendContrasts) return true;
  return reader.Fail(what + " " + std::to_string(type) +
                     ": a nominal item is read only as a GPC (type 0, trend, with alpha = (1, 0, "
                     "..., 0))");
}

bool ReadGpcScoring(PrmFieldReader& reader, std::size_t first, std::size_t count) {
  std::vector<double> alpha;
  if (!reader.Numbers(first, count, "alpha", alpha)) return false;
  if (IsGpcScoring(alpha)) return true;
  std::string shown;
  // Numbers has succeeded, so every index up to first + count - 1 exists. The message shows the
  // fields' text, not the parsed values.
  for (std::size_t j = 0; j < count; ++j) {
    shown += (j > 0 ? ", " : "") + Shown(reader.text(first + j));
  }
  return reader.Fail("alpha = (" + shown +
                     "): a nominal item is read only as a GPC, alpha = (1, 0, ..., 0)");
}

bool ReadInterceptType(PrmFieldReader& reader, std::size_t index, const std::string& what,
                       std::int64_t& type) {
  if (!reader.Whole(index, what, type)) return false;
  // These are the two types CategoryIntercepts can expand, so an accepted type does not make it
  // return false.
  if (type == kTrendContrasts || type == kIdentityContrasts) return true;
  return reader.Fail(what + " " + std::to_string(type) +
                     ": only 0 (trend) and 1 (identity) are read");
}

}  // namespace qz
