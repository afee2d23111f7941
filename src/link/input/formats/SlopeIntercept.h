// What the two readers of slope-intercept "-prm.txt" files share (FlexmirtPrm.h, IrtproPrm.h):
// the conversion of a slope s and intercepts d (logit s·θ + d on the natural logistic, D_s = 1)
// to the a/b form of our models, the trend matrix of the nominal model's contrasts, and the
// reading of one tab-delimited line's fields with errors that name the item and the field.
//
// Conversions, with a = s:
//   dichotomous  b = −d/s, c = 1/(1 + exp(−logit g))
//   graded       b_k = −d_k/s, k = 1..K−1
//   GPC          category intercepts d = T·γ (trend contrasts) or d = (0, γ_1..γ_(K−1))
//                (identity contrasts), then steps b_v = −(d_v − d_(v−1))/s, v = 1..K−1
// The GPC is the nominal model with trend scoring contrasts α = (1, 0, ..., 0): category j then
// scores T·α = j and its numerator is exp(j·s·θ + d_j).
// Trend matrix T (K rows k = 0..K−1, K−1 columns j = 1..K−1): T(k, 1) = k and, for j ≥ 2,
// T(k, j) = sin(π(j−1)k/(K−1)), exactly 0 where the angle is a whole multiple of π (first and
// last rows among them), so d_0 = 0 and d_(K−1) = (K−1)·γ_1 hold exactly.
//
// Index base: category intercepts are zero-based with d[0] = d_0; α, γ, thresholds and steps are
// zero-based vectors of K−1 values (gamma[0] = γ_1, steps[0] = b_1); trend rows and columns are
// numbered as in the formula. Fields are zero-based in vectors and counted from 1 in messages.
// Module state: none.
#ifndef QZ_LINK_INPUT_FORMATS_SLOPEINTERCEPT_H
#define QZ_LINK_INPUT_FORMATS_SLOPEINTERCEPT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/input/CsvRecords.h"
#include "link/input/formats/SourceForm.h"

namespace qz {

// Codes of a nominal item's contrast matrices (scoring function and intercepts).
constexpr std::int64_t kTrendContrasts = 0;
constexpr std::int64_t kIdentityContrasts = 1;

// b = −d/s of a dichotomous item (or one graded threshold).
double DifficultyOfIntercept(double d, double s);

// c = 1/(1 + exp(−logit g)).
double AsymptoteOfLogit(double logitG);

// The thresholds b_k = −d_k/s of graded intercepts d_1..d_(K−1) (`d`, K−1 values).
std::vector<double> ThresholdsOfIntercepts(const std::vector<double>& d, double s);

// Makes `item` the graded item of slope s and thresholds b_1..b_(K−1): a 2PL (b = b_1) when it
// has two categories.
void SetGradedItem(double s, std::vector<double> thresholds, Item& item);

// T(k, j) of the trend matrix of `categories` K (0 <= k < K, 1 <= j < K).
double TrendEntry(std::int64_t k, std::int64_t j, std::int64_t categories);

// Out: `d`, the K category intercepts d_0..d_(K−1) of the K−1 contrasts `gamma` of `type`
// (kTrendContrasts: d = T·γ; kIdentityContrasts: d = (0, γ)). False, `d` untouched, for another
// type.
bool CategoryIntercepts(std::int64_t type, const std::vector<double>& gamma,
                        std::vector<double>& d);

// The GPC steps b_v = −(d_v − d_(v−1))/s of category intercepts `d` (K values, d_0 first).
std::vector<double> StepsOfCategoryIntercepts(const std::vector<double>& d, double s);

// True when the scoring contrasts `alpha` are (1, 0, ..., 0), which make a nominal item a GPC.
bool IsGpcScoring(const std::vector<double>& alpha);

// The fields of one tab-delimited line (TabSeparatedFields) without the empty fields at its end:
// a tab that ends a line adds no value.
std::vector<std::string_view> PrmFields(std::string_view text);

// The lines of `text` (a whole file) that hold something, in file order. Blank lines after the
// last of them are dropped silently; one before it is skipped with a warning in `problems`.
std::vector<SourceLine> FilledLines(std::string_view text, ProblemList& problems);

// Reads the form of `text` (a whole file; `fileName` for messages) line by line with a
// `LineReader`, which is built on the form and its problems and has ReadLine(const SourceLine&)
// for each filled line and Finish() after the last; stops once the errors reach kMaxErrors.
template <typename LineReader>
SourceForm ReadPrmForm(std::string_view text, const std::string& fileName) {
  SourceForm form;
  form.file = fileName;
  ProblemList problems(form.problems);
  LineReader reader(form, problems);
  for (const SourceLine& line : FilledLines(text, problems)) {
    if (problems.Full(line.number)) break;
    reader.ReadLine(line);
  }
  reader.Finish();
  FinishSourceForm(problems, form);
  return form;
}

// Reads the fields of one line, each failure an error on the line that leads with `label`
// ("item 'ITEM3'") and names the field by number and role: "field 9 (slope s): 'x' is not a
// number". Every reading function returns false, its error given, when the field does not read.
class PrmFieldReader {
 public:
  // `fields` must outlive the reader; `line` is their line's number.
  PrmFieldReader(const std::vector<std::string_view>& fields, std::int32_t line, std::string label,
                 ProblemList& problems);

  std::size_t size() const { return fields_.size(); }
  const std::string_view& text(std::size_t index) const { return fields_[index]; }
  const std::string& label() const { return label_; }
  std::int32_t line() const { return line_; }

  // Out: `value`, field `index` (zero-based) read as a finite decimal number; `what` is its role.
  bool Number(std::size_t index, const std::string& what, double& value);
  // Out: `values`, `count` fields from `first` read as numbers, their roles "`what`_1", ...
  bool Numbers(std::size_t first, std::size_t count, const std::string& what,
               std::vector<double>& values);
  // Out: `value`, field `index` read as a whole number written as one ("3", "-1"; not "3.0").
  bool Whole(std::size_t index, const std::string& what, std::int64_t& value);
  // Out: `s`, field `index` read as a slope, which must be above 0 (b = −d/s divides by it).
  bool Slope(std::size_t index, double& s);
  // Errors unless the line has `expected` fields; `kind` says what line ("a 3PL item line").
  bool FieldCount(std::int64_t expected, const std::string& kind);
  // Reports `message` on the line after the label; returns false.
  bool Fail(const std::string& message);
  // "field 9 (slope s)": the name of field `index` in messages.
  static std::string FieldName(std::size_t index, const std::string& what);

 private:
  const std::vector<std::string_view>& fields_;
  std::int32_t line_;
  std::string label_;
  ProblemList& problems_;
};

// The checks that make a nominal item a GPC, each false with its error when the field refuses it.
// Field `index` (role `what`) as the scoring contrasts' type: trend only.
bool ReadGpcScoringType(PrmFieldReader& reader, std::size_t index, const std::string& what);
// The `count` fields from `first` as the scoring contrasts α: (1, 0, ..., 0) only.
bool ReadGpcScoring(PrmFieldReader& reader, std::size_t first, std::size_t count);
// Out: `type`, field `index` (role `what`) as the intercept contrasts' type: trend or identity.
bool ReadInterceptType(PrmFieldReader& reader, std::size_t index, const std::string& what,
                       std::int64_t& type);

}  // namespace qz

#endif  // QZ_LINK_INPUT_FORMATS_SLOPEINTERCEPT_H
