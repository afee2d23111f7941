#include "link/input/formats/IrtproPrm.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "link/input/CsvRecords.h"
#include "link/input/formats/SlopeIntercept.h"

namespace qz {
namespace {

// Fields (zero-based) of an item line's head; a group line has the first three.
constexpr std::size_t kLabelField = 0;
constexpr std::size_t kFactorsField = 1;
constexpr std::size_t kModelField = 2;
constexpr std::size_t kCategoriesField = 3;
constexpr std::size_t kFirstParameter = 4;  // an item's parameters start here
constexpr std::size_t kLineHead = 3;        // label, factors, model code: what tells the line

// Model codes of field 3.
constexpr std::int64_t kGroupCode = 0;
constexpr std::int64_t kThreePLCode = 1;
constexpr std::int64_t kGradedCode = 2;
constexpr std::int64_t kGpcCode = 3;

constexpr std::int64_t kFactors = 1;      // unidimensional items only
constexpr std::int64_t kDichotomous = 2;  // categories of a 3PL or 2PL item

// A trailing copy agrees with the value computed from s, d and γ when they differ by at most
// kAgreementSlack times the sum of their rounding bounds: half a unit in the last printed digit of
// each field, carried through the formula to first order. The slack covers the higher-order terms
// and the binary rounding of the computation; a misread layout misses by far more. A relative
// difference up to kRelativeAgreement agrees too, however many digits the file prints: the
// copies are a check of the layout, not a second source of values.
constexpr double kAgreementSlack = 2.0;
constexpr double kRelativeAgreement = 1e-4;
// Significant digits of a computed value in a message.
constexpr int kShownDigits = 7;

// Half a unit in the last digit of `printed`, a number as the file writes it: 5e-6 for
// "-0.50000", 0.5 for "1", 5e-9 for "1.234e-05".
double HalfUnit(std::string_view printed) {
  const std::size_t e = printed.find_first_of("eE");
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = printed.substr(e + 1);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
  }
  const std::string_view mantissa = printed.substr(0, e);
  const std::size_t dot = mantissa.find('.');
  const auto decimals =
      dot == std::string_view::npos ? 0 : static_cast<std::int64_t>(mantissa.size() - dot - 1);
  return 0.5 * std::pow(10.0, static_cast<double>(exponent - decimals));
}

std::string Computed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", kShownDigits, value);
  return text;
}

// C(k, j) of the contrast matrix of `type` for `categories` K: the trend matrix, or the identity
// below a row of zeros.
double ContrastEntry(std::int64_t type, std::int64_t k, std::int64_t j, std::int64_t categories) {
  if (type == kTrendContrasts) return TrendEntry(k, j, categories);
  return j == k ? 1.0 : 0.0;
}

// A trailing copy as the file prints it: its value, its rounding bound and how a message says it.
struct Copy {
  double value = 0.0;
  double bound = 0.0;
  std::string shown;  // "in field 8 is -0.40000"
};

// Out: `copy`, field `index` read as the copy `what`.
bool ReadCopy(PrmFieldReader& reader, std::size_t index, const std::string& what, Copy& copy) {
  if (!reader.Number(index, what, copy.value)) return false;
  copy.bound = HalfUnit(reader.text(index));
  copy.shown = "in field " + std::to_string(index + 1) + " is " + Shown(reader.text(index));
  return true;
}

// Errors unless `computed` (rounding bound `bound`) agrees with `copy`; `what` is the formula.
bool Agrees(PrmFieldReader& reader, const std::string& what, double computed, double bound,
            const Copy& copy) {
  const double difference = std::fabs(computed - copy.value);
  if (difference <= kAgreementSlack * (bound + copy.bound) ||
      difference <= kRelativeAgreement * std::max(std::fabs(computed), std::fabs(copy.value))) {
    return true;
  }
  return reader.Fail(what + " is " + Computed(computed) + ", but the file's copy " + copy.shown +
                     ": they differ beyond the precision the file prints them with");
}

// Reads the lines of one file in order into `form`.
class IrtproReader {
 public:
  IrtproReader(SourceForm& form, ProblemList& problems) : form_(form), problems_(problems) {}

  void ReadLine(const SourceLine& line) {
    const std::vector<std::string_view> fields = PrmFields(line.text);
    const std::string_view name = fields[kLabelField];
    const bool named = IsValidName(name);
    PrmFieldReader reader(fields, line.number, (named ? "item '" : "line '") + Shown(name) + "'",
                          problems_);
    if (fields.size() < kLineHead) {
      std::string message = "a line starts with its label, factors and model code: this one has " +
                            std::to_string(fields.size()) + " field" +
                            (fields.size() == 1 ? "" : "s");
      if (fields.size() == 1) message += " (fields are separated by tabs)";
      reader.Fail(message);
      return;
    }
    std::int64_t model = 0;
    if (!reader.Whole(kModelField, "model", model)) return;
    if (model == kGroupCode) {
      ReadGroupLine(line.number, "group '" + Shown(name) + "'");
      return;
    }
    if (groupLine_ != 0) {
      if (!itemAfterGroup_) {
        reader.Fail("follows the group line (line " + std::to_string(groupLine_) +
                    "): the group line is the last line of the file");
      }
      itemAfterGroup_ = true;
      return;
    }
    if (!named) {
      reader.Fail(PrmFieldReader::FieldName(kLabelField, "label") + ": '" + Shown(name) +
                  "' is not an item name");
      return;
    }
    Item item;
    item.name = std::string(name);
    if (ReadItem(reader, model, item)) {
      form_.items.push_back(std::move(item));
      form_.lines.push_back(line.number);
      form_.origins.push_back(ModelOrigin::file);
    }
  }

  // Warns of a file without a group line: IRTPRO ends the file with it, so it may be cut.
  void Finish() {
    if (groupLine_ != 0 || form_.items.empty()) return;
    problems_.Warning(0, "",
                      "the file has no group line (IRTPRO writes one after the item lines): it "
                      "may be cut short");
  }

 private:
  void ReadGroupLine(std::int32_t line, const std::string& label) {
    if (groupLine_ == 0) {
      groupLine_ = line;
      return;
    }
    if (!severalGroups_) {
      problems_.Error(line, label,
                      "a second group line (the first is line " + std::to_string(groupLine_) +
                          "): files with several groups are not read");
    }
    severalGroups_ = true;
  }

  static bool ReadItem(PrmFieldReader& reader, std::int64_t model, Item& item) {
    if (reader.size() < kFirstParameter) {
      return reader.Fail(
          "an item line starts with its label, factors, model and categories: "
          "this one has " +
          std::to_string(reader.size()) + " fields");
    }
    std::int64_t factors = 0;
    if (!reader.Whole(kFactorsField, "factors", factors)) return false;
    if (factors != kFactors) {
      return reader.Fail(std::to_string(factors) +
                         " factors: only unidimensional items (1 factor) are read");
    }
    std::int64_t categories = 0;
    if (!reader.Whole(kCategoriesField, "categories", categories)) return false;
    if (categories < kDichotomous) {
      return reader.Fail(std::to_string(categories) + " categories: an item has 2 at least");
    }
    // Every model has more than K fields after the head, so a larger K is a short line; this
    // also bounds the field counts computed below.
    if (categories > static_cast<std::int64_t>(reader.size())) {
      return reader.Fail(std::to_string(categories) +
                         " categories need more fields than the line's " +
                         std::to_string(reader.size()));
    }
    if (model == kThreePLCode) return ReadThreePL(reader, categories, item);
    if (model == kGradedCode) return ReadGraded(reader, categories, item);
    if (model == kGpcCode) return ReadGpc(reader, categories, item);
    return reader.Fail(PrmFieldReader::FieldName(kModelField, "model") + ": " +
                       std::to_string(model) +
                       " is not a model code of IRTPRO (1 3PL, 2 graded, 3 GPC; 0 the group)");
  }

  // s, d, logit g; copies b, g.
  static bool ReadThreePL(PrmFieldReader& reader, std::int64_t categories, Item& item) {
    if (categories != kDichotomous) {
      return reader.Fail("a 3PL item has 2 categories, not " + std::to_string(categories));
    }
    constexpr std::size_t kSlope = kFirstParameter;
    constexpr std::size_t kIntercept = kSlope + 1;
    constexpr std::size_t kLogitG = kSlope + 2;
    constexpr std::size_t kCopyB = kSlope + 3;
    constexpr std::size_t kCopyG = kSlope + 4;
    double s = 0.0;
    double d = 0.0;
    double logitG = 0.0;
    Copy copyB;
    Copy copyG;
    if (!reader.FieldCount(static_cast<std::int64_t>(kCopyG) + 1, "a 3PL item line") ||
        !reader.Slope(kSlope, s) || !reader.Number(kIntercept, "intercept d", d) ||
        !reader.Number(kLogitG, "logit g", logitG) || !ReadCopy(reader, kCopyB, "b", copyB) ||
        !ReadCopy(reader, kCopyG, "g", copyG)) {
      return false;
    }
    const double b = DifficultyOfIntercept(d, s);
    const double c = AsymptoteOfLogit(logitG);
    // δb = (δd + |b|·δs)/s; δc = c(1 − c)·δ(logit g)
    const double hs = HalfUnit(reader.text(kSlope));
    const double bBound = (HalfUnit(reader.text(kIntercept)) + std::fabs(b) * hs) / s;
    const double cBound = c * (1.0 - c) * HalfUnit(reader.text(kLogitG));
    if (!Agrees(reader, "b = -d/s", b, bBound, copyB) ||
        !Agrees(reader, "g = 1/(1 + exp(-logit g))", c, cBound, copyG)) {
      return false;
    }
    item.model = ItemModel::threePL;
    item.a = s;
    item.b = b;
    item.c = c;
    return true;
  }

  // s, d_1..d_(K−1); copies b_1..b_(K−1).
  static bool ReadGraded(PrmFieldReader& reader, std::int64_t categories, Item& item) {
    const auto intercepts = static_cast<std::size_t>(categories - 1);
    const std::size_t slope = kFirstParameter;
    const std::size_t firstD = slope + 1;
    const std::size_t firstCopy = firstD + intercepts;
    double s = 0.0;
    std::vector<double> d;
    if (!reader.FieldCount(
            static_cast<std::int64_t>(firstCopy + intercepts),
            "a graded item line with " + std::to_string(categories) + " categories") ||
        !reader.Slope(slope, s) || !reader.Numbers(firstD, intercepts, "intercept d", d)) {
      return false;
    }
    const std::vector<double> b = ThresholdsOfIntercepts(d, s);
    const double hs = HalfUnit(reader.text(slope));
    for (std::size_t k = 0; k < intercepts; ++k) {
      // The 2PL's one threshold is its b.
      const std::string index = categories == kDichotomous ? "" : "_" + std::to_string(k + 1);
      Copy copy;
      if (!ReadCopy(reader, firstCopy + k, "b" + index, copy)) return false;
      // δb_k = (δd_k + |b_k|·δs)/s
      const double bound = (HalfUnit(reader.text(firstD + k)) + std::fabs(b[k]) * hs) / s;
      if (!Agrees(reader, "b" + index + " = -d" + index + "/s", b[k], bound, copy)) return false;
    }
    SetGradedItem(s, b, item);
    return true;
  }

  // Flag, s, α type, α_1..α_(K−1), γ type, γ_1..γ_(K−1); copies scoring·slope (K),
  // d_0..d_(K−1), location b, deviations d'_0..d'_(K−1).
  static bool ReadGpc(PrmFieldReader& reader, std::int64_t categories, Item& item) {
    const auto k = static_cast<std::size_t>(categories);
    const std::size_t flag = kFirstParameter;
    const std::size_t slope = flag + 1;
    const std::size_t alphaType = slope + 1;
    const std::size_t alpha = alphaType + 1;
    const std::size_t gammaType = alpha + (k - 1);
    const std::size_t gamma = gammaType + 1;
    const std::size_t scoringCopy = gamma + (k - 1);
    const std::size_t interceptCopy = scoringCopy + k;
    const std::size_t locationCopy = interceptCopy + k;
    const std::size_t deviationCopy = locationCopy + 1;
    const std::size_t count = deviationCopy + k;
    // The types come first: another type may well change the count.
    std::int64_t type = kTrendContrasts;
    if (reader.size() > alphaType && !ReadGpcScoringType(reader, alphaType, "alpha type")) {
      return false;
    }
    if (reader.size() > gammaType && !ReadInterceptType(reader, gammaType, "gamma type", type)) {
      return false;
    }
    std::int64_t flagValue = 0;
    double s = 0.0;
    std::vector<double> gammas;
    if (!reader.FieldCount(static_cast<std::int64_t>(count),
                           "a GPC item line with " + std::to_string(categories) + " categories") ||
        !reader.Whole(flag, "GPC flag", flagValue) || !reader.Slope(slope, s) ||
        !ReadGpcScoring(reader, alpha, k - 1) || !reader.Numbers(gamma, k - 1, "gamma", gammas)) {
      return false;
    }
    std::vector<double> d;
    CategoryIntercepts(type, gammas, d);  // the type is one of the two, checked above
    const std::vector<double> steps = StepsOfCategoryIntercepts(d, s);
    std::vector<double> gammaUnits(k, 0.0);  // gammaUnits[j]: half unit of γ_j; [0] unused
    for (std::size_t j = 1; j < k; ++j) gammaUnits[j] = HalfUnit(reader.text(gamma + j - 1));
    const double hs = HalfUnit(reader.text(slope));
    if (!CheckScoring(reader, scoringCopy, k, s, hs) ||
        !CheckIntercepts(reader, interceptCopy, type, d, gammaUnits) ||
        !CheckSteps(reader, locationCopy, deviationCopy, type, steps, s, hs, gammaUnits)) {
      return false;
    }
    item.model = ItemModel::gpcm;
    item.a = s;
    item.steps = steps;
    return true;
  }

  // The scoring·slope copies against k·s, k = 0..K−1 (δ = k·δs).
  static bool CheckScoring(PrmFieldReader& reader, std::size_t first, std::size_t k, double s,
                           double hs) {
    for (std::size_t j = 0; j < k; ++j) {
      const std::string index = std::to_string(j);
      Copy copy;
      const double score = static_cast<double>(j);
      if (!ReadCopy(reader, first + j, "scoring*slope_" + index, copy) ||
          !Agrees(reader, "scoring*slope_" + index + " = " + index + "*s", score * s, score * hs,
                  copy)) {
        return false;
      }
    }
    return true;
  }

  // The category intercept copies against d = C·γ (δd_k = Σ_j |C(k, j)|·δγ_j).
  static bool CheckIntercepts(PrmFieldReader& reader, std::size_t first, std::int64_t type,
                              const std::vector<double>& d, const std::vector<double>& gammaUnits) {
    const auto categories = static_cast<std::int64_t>(d.size());
    for (std::int64_t k = 0; k < categories; ++k) {
      double bound = 0.0;
      for (std::int64_t j = 1; j < categories; ++j) {
        bound += std::fabs(ContrastEntry(type, k, j, categories)) *
                 gammaUnits[static_cast<std::size_t>(j)];
      }
      const std::string index = std::to_string(k);
      Copy copy;
      if (!ReadCopy(reader, first + static_cast<std::size_t>(k), "d_" + index, copy) ||
          !Agrees(reader, "d_" + index + " from gamma", d[static_cast<std::size_t>(k)], bound,
                  copy)) {
        return false;
      }
    }
    return true;
  }

  // The steps against their copies b − d'_v, d'_0 against 0. δb_v = (δ(d_v − d_(v−1)) +
  // |b_v|·δs)/s with δ(d_v − d_(v−1)) = Σ_j |C(v, j) − C(v−1, j)|·δγ_j.
  static bool CheckSteps(PrmFieldReader& reader, std::size_t location, std::size_t deviations,
                         std::int64_t type, const std::vector<double>& steps, double s, double hs,
                         const std::vector<double>& gammaUnits) {
    Copy b;
    Copy first;
    if (!ReadCopy(reader, location, "location b", b) ||
        !ReadCopy(reader, deviations, "d'_0", first) ||
        !Agrees(reader, "d'_0 (the first deviation)", 0.0, 0.0, first)) {
      return false;
    }
    const auto categories = static_cast<std::int64_t>(steps.size()) + 1;
    for (std::int64_t v = 1; v < categories; ++v) {
      const auto at = static_cast<std::size_t>(v);
      const std::string index = std::to_string(v);
      Copy deviation;
      if (!ReadCopy(reader, deviations + at, "d'_" + index, deviation)) return false;
      double differenceBound = 0.0;
      for (std::int64_t j = 1; j < categories; ++j) {
        differenceBound += std::fabs(ContrastEntry(type, v, j, categories) -
                                     ContrastEntry(type, v - 1, j, categories)) *
                           gammaUnits[static_cast<std::size_t>(j)];
      }
      const double step = steps[at - 1];
      const double bound = (differenceBound + std::fabs(step) * hs) / s;
      Copy copy;
      copy.value = b.value - deviation.value;
      copy.bound = b.bound + deviation.bound;
      copy.shown = "b - d'_" + index + " in fields " + std::to_string(location + 1) + " and " +
                   std::to_string(deviations + at + 1) + " is " + Shown(reader.text(location)) +
                   " - " + Shown(reader.text(deviations + at)) + " = " + Computed(copy.value);
      if (!Agrees(reader,
                  "step b_" + index + " = -(d_" + index + " - d_" + std::to_string(v - 1) + ")/s",
                  step, bound, copy)) {
        return false;
      }
    }
    return true;
  }

  SourceForm& form_;
  ProblemList& problems_;
  std::int32_t groupLine_ = 0;   // the group line's line; 0 before it
  bool severalGroups_ = false;   // the error of a second group line is given
  bool itemAfterGroup_ = false;  // the error of an item line after the group line is given
};

}  // namespace

SourceForm ReadIrtproPrmText(std::string_view text, const std::string& fileName) {
  return ReadPrmForm<IrtproReader>(text, fileName);
}

}  // namespace qz
