#include "link/input/formats/FlexmirtPrm.h"

#include <cstdint>
#include <vector>

#include "link/input/CsvRecords.h"
#include "link/input/formats/SlopeIntercept.h"

namespace qz {
namespace {

// Fields (zero-based) of every line, then of an item line's head.
constexpr std::size_t kKindField = 0;
constexpr std::size_t kLabelField = 1;
constexpr std::size_t kGroupField = 2;
constexpr std::size_t kFactorsField = 3;
constexpr std::size_t kModelField = 4;
constexpr std::size_t kCategoriesField = 5;
constexpr std::size_t kFirstParameter = 6;  // an item's parameters start here
constexpr std::size_t kGroupHead = 3;       // a group line's kind, label and group number

// Line kinds, as field 1 writes them.
constexpr std::string_view kItemKind = "1";
constexpr std::string_view kGroupKind = "0";

// Model codes of field 5.
constexpr std::int64_t kThreePLCode = 1;
constexpr std::int64_t kGradedCode = 2;
constexpr std::int64_t kNominalCode = 3;

constexpr std::int64_t kFactors = 1;      // unidimensional items only
constexpr std::int64_t kDichotomous = 2;  // categories of a 3PL or 2PL item
constexpr std::int64_t kFirstGroup = 1;   // group numbers count from 1

// Reads the lines of one file in order into `form`.
class FlexmirtReader {
 public:
  FlexmirtReader(SourceForm& form, ProblemList& problems) : form_(form), problems_(problems) {}

  void ReadLine(const SourceLine& line) {
    const std::vector<std::string_view> fields = PrmFields(line.text);
    if (fields[kKindField] == kItemKind) {
      ReadItemLine(fields, line.number);
    } else if (fields[kKindField] == kGroupKind) {
      ReadGroupLine(fields, line.number);
    } else {
      const std::string label =
          fields.size() > kLabelField ? "line '" + Shown(fields[kLabelField]) + "'" : "";
      std::string message = PrmFieldReader::FieldName(kKindField, "line kind") + ": '" +
                            Shown(fields[kKindField]) +
                            "' is neither 1 (an item line) nor 0 (a group line)";
      if (fields.size() == 1) message += "; fields are separated by tabs";
      problems_.Error(line.number, label, message);
    }
  }

  // Warns of a file without a group line: flexMIRT ends the file with them, so it may be cut.
  void Finish() {
    if (groupLines_ || form_.items.empty()) return;
    problems_.Warning(0, "",
                      "the file has no group line (flexMIRT writes one after the item lines): "
                      "it may be cut short");
  }

 private:
  void ReadItemLine(const std::vector<std::string_view>& fields, std::int32_t line) {
    if (fields.size() <= kLabelField || !IsValidName(fields[kLabelField])) {
      const std::string_view label = fields.size() > kLabelField ? fields[kLabelField] : "";
      problems_.Error(line, "",
                      PrmFieldReader::FieldName(kLabelField, "label") + ": '" + Shown(label) +
                          "' is not an item name");
      return;
    }
    Item item;
    item.name = std::string(fields[kLabelField]);
    PrmFieldReader reader(fields, line, "item '" + Shown(item.name) + "'", problems_);
    if (groupLine_ != 0) {
      if (!itemAfterGroup_) {
        reader.Fail("follows the group line (line " + std::to_string(groupLine_) +
                    "): item lines come before the group lines");
      }
      itemAfterGroup_ = true;
      return;
    }
    if (fields.size() < kFirstParameter) {
      reader.Fail(
          "an item line starts with its kind, label, group, factors, model and "
          "categories: this one has " +
          std::to_string(fields.size()) + " fields");
      return;
    }
    std::int64_t group = 0;
    if (!reader.Whole(kGroupField, "group number", group) || !InGroup(reader, group)) return;
    std::int64_t factors = 0;
    if (!reader.Whole(kFactorsField, "factors", factors)) return;
    if (factors != kFactors) {
      reader.Fail(std::to_string(factors) +
                  " factors: only unidimensional items (1 factor) are read");
      return;
    }
    std::int64_t model = 0;
    std::int64_t categories = 0;
    if (!reader.Whole(kModelField, "model", model) ||
        !reader.Whole(kCategoriesField, "categories", categories)) {
      return;
    }
    if (categories < kDichotomous) {
      reader.Fail(std::to_string(categories) + " categories: an item has 2 at least");
      return;
    }
    // Every model has at least K fields after the head, so a larger K is a short line; this
    // also bounds the field counts computed below.
    if (categories > static_cast<std::int64_t>(fields.size())) {
      reader.Fail(std::to_string(categories) + " categories need more fields than the line's " +
                  std::to_string(fields.size()));
      return;
    }
    bool read = false;
    if (model == kThreePLCode) {
      read = ReadThreePL(reader, categories, item);
    } else if (model == kGradedCode) {
      read = ReadGraded(reader, categories, item);
    } else if (model == kNominalCode) {
      read = ReadNominal(reader, categories, item);
    } else {
      reader.Fail(PrmFieldReader::FieldName(kModelField, "model") + ": " + std::to_string(model) +
                  " is not a model code of flexMIRT (1 3PL, 2 graded, 3 nominal)");
    }
    if (!read) return;
    form_.items.push_back(std::move(item));
    form_.lines.push_back(line);
    form_.origins.push_back(ModelOrigin::file);
  }

  void ReadGroupLine(const std::vector<std::string_view>& fields, std::int32_t line) {
    const std::string label =
        fields.size() > kLabelField ? "group '" + Shown(fields[kLabelField]) + "'" : "group line";
    PrmFieldReader reader(fields, line, label, problems_);
    groupLines_ = true;
    if (fields.size() < kGroupHead) {
      reader.Fail("a group line starts with its kind, label and group number: this one has " +
                  std::to_string(fields.size()) + " fields");
      return;
    }
    std::int64_t group = 0;
    if (!reader.Whole(kGroupField, "group number", group)) return;
    if (groupLine_ != 0) {
      SeveralGroups(reader,
                    "a second group line (the first is line " + std::to_string(groupLine_) + ")");
      return;
    }
    if (!InGroup(reader, group)) return;
    groupLine_ = line;
  }

  // False, with its error, when `group` is not the file's one group (the first line's).
  bool InGroup(PrmFieldReader& reader, std::int64_t group) {
    if (group < kFirstGroup) {
      return reader.Fail(PrmFieldReader::FieldName(kGroupField, "group number") + ": " +
                         std::to_string(group) + " is not a group number (1, 2, ...)");
    }
    if (group_ == 0) {
      group_ = group;
      groupFirstLine_ = reader.line();
      return true;
    }
    if (group == group_) return true;
    SeveralGroups(reader, "group " + std::to_string(group) + ", but line " +
                              std::to_string(groupFirstLine_) + " is in group " +
                              std::to_string(group_));
    return false;
  }

  // Refuses a second group once; the lines of other groups after it are skipped silently.
  void SeveralGroups(PrmFieldReader& reader, const std::string& what) {
    if (!severalGroups_) {
      reader.Fail(what + ": files with several groups are not read");
    }
    severalGroups_ = true;
  }

  // logit g, d, s.
  static bool ReadThreePL(PrmFieldReader& reader, std::int64_t categories, Item& item) {
    if (categories != kDichotomous) {
      return reader.Fail("a 3PL item has 2 categories, not " + std::to_string(categories));
    }
    constexpr std::size_t kLogitG = kFirstParameter;
    constexpr std::size_t kIntercept = kFirstParameter + 1;
    constexpr std::size_t kSlope = kFirstParameter + 2;
    double logitG = 0.0;
    double d = 0.0;
    double s = 0.0;
    if (!reader.FieldCount(kSlope + kFactors, "a 3PL item line") ||
        !reader.Number(kLogitG, "logit g", logitG) ||
        !reader.Number(kIntercept, "intercept d", d) || !reader.Slope(kSlope, s)) {
      return false;
    }
    item.model = ItemModel::threePL;
    item.a = s;
    item.b = DifficultyOfIntercept(d, s);
    item.c = AsymptoteOfLogit(logitG);
    return true;
  }

  // d_1..d_(K−1), s.
  static bool ReadGraded(PrmFieldReader& reader, std::int64_t categories, Item& item) {
    const auto intercepts = static_cast<std::size_t>(categories - 1);
    const std::size_t slope = kFirstParameter + intercepts;
    std::vector<double> d;
    double s = 0.0;
    if (!reader.FieldCount(
            static_cast<std::int64_t>(slope) + kFactors,
            "a graded item line with " + std::to_string(categories) + " categories") ||
        !reader.Numbers(kFirstParameter, intercepts, "intercept d", d) || !reader.Slope(slope, s)) {
      return false;
    }
    SetGradedItem(s, ThresholdsOfIntercepts(d, s), item);
    return true;
  }

  // Scoring type, α_1..α_(K−1), s, intercept type, γ_1..γ_(K−1).
  static bool ReadNominal(PrmFieldReader& reader, std::int64_t categories, Item& item) {
    const auto contrasts = static_cast<std::size_t>(categories - 1);
    const std::size_t scoringType = kFirstParameter;
    const std::size_t alpha = scoringType + 1;
    const std::size_t slope = alpha + contrasts;
    const std::size_t interceptType = slope + kFactors;
    const std::size_t gamma = interceptType + 1;
    const std::size_t count = gamma + contrasts;
    // The types come first: another type would change the count (a user matrix adds its values).
    std::int64_t type = kTrendContrasts;
    if (reader.size() > scoringType &&
        !ReadGpcScoringType(reader, scoringType, "scoring function type")) {
      return false;
    }
    if (reader.size() > interceptType &&
        !ReadInterceptType(reader, interceptType, "intercept type", type)) {
      return false;
    }
    std::vector<double> gammas;
    double s = 0.0;
    if (!reader.FieldCount(static_cast<std::int64_t>(count),
                           "a GPC item line with " + std::to_string(categories) + " categories") ||
        !ReadGpcScoring(reader, alpha, contrasts) || !reader.Slope(slope, s) ||
        !reader.Numbers(gamma, contrasts, "gamma", gammas)) {
      return false;
    }
    std::vector<double> d;
    CategoryIntercepts(type, gammas, d);  // the type is one of the two, checked above
    item.model = ItemModel::gpcm;
    item.a = s;
    item.steps = StepsOfCategoryIntercepts(d, s);
    return true;
  }

  SourceForm& form_;
  ProblemList& problems_;
  std::int64_t group_ = 0;           // the file's group number, from its first line; 0 before
  std::int32_t groupFirstLine_ = 0;  // the line that gave group_
  std::int32_t groupLine_ = 0;       // the group line's line; 0 before it
  bool groupLines_ = false;          // a line of the group kind is seen, read or not
  bool severalGroups_ = false;       // the error of a second group is given
  bool itemAfterGroup_ = false;      // the error of an item line after the group line is given
};

}  // namespace

SourceForm ReadFlexmirtPrmText(std::string_view text, const std::string& fileName) {
  return ReadPrmForm<FlexmirtReader>(text, fileName);
}

}  // namespace qz
