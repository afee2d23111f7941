/*
 * Lays out an equating result as plain text: a preamble, an aligned table, then the rule legend
 * and the jackknife note where they apply. The table is first built as rows of strings, header
 * included, because a column's width is known only once its cells are formatted. Header and Cells
 * must test the same conditions in the same order, or numbers would stand under the wrong heading.
 */
#include "qzlink/EquatingTextWriter.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "link/Names.h"
#include "qzlink/TextFormat.h"

namespace qz {
namespace {

// Decimals of the coefficients, abilities and equivalents in the text.
constexpr int kTextDecimals = 6;
// Blanks between two columns of the table.
constexpr std::size_t kColumnGap = 2;

// Fixed decimals keep the decimal points of a right-aligned column under one another.
std::string Fixed(double value) { return Format("%.*f", kTextDecimals, value); }

std::string Plain(double value) { return Format("%g", value); }

using Row = std::vector<std::string>;

Row Header(const EquatingResult& result) {
  const EquatingSettings& settings = result.settings;
  // The SE columns need computed errors, not just a jackknife that was asked for; without them
  // JackknifeNote gives the reason below the table.
  const bool errors = result.computedErrors() != nullptr;
  Row header = {"Score"};
  if (settings.trueScore) {
    header.insert(header.end(), {"Theta", "True score"});
    if (errors) header.push_back("SE");
    header.push_back("Rounded");
  }
  if (settings.observedScore) {
    header.push_back("Observed");
    if (errors) header.push_back("SE");
    header.push_back("Rounded");
  }
  // The rule comes last, after the observed-score columns, since AlignedTable can left-align only
  // the last column.
  if (settings.trueScore) header.push_back("Rule");
  return header;
}

Row Cells(const EquatingResult& result, std::size_t x) {
  const EquatingSettings& settings = result.settings;
  const EquatingRow& row = result.rows[x];
  const EquatingStandardErrors* errors = result.computedErrors();
  Row cells = {std::to_string(row.score)};
  if (settings.trueScore) {
    // A row without a theta shows a dash, so the gap reads as intended and not as a lost value.
    cells.push_back(row.theta ? Fixed(*row.theta) : "-");
    cells.push_back(Fixed(row.trueScore));
    if (errors != nullptr) cells.push_back(Fixed(errors->trueScore[x]));
    cells.push_back(std::to_string(row.trueScoreRounded));
  }
  if (settings.observedScore) {
    cells.push_back(Fixed(row.observedScore));
    if (errors != nullptr) cells.push_back(Fixed(errors->observedScore[x]));
    cells.push_back(std::to_string(row.observedScoreRounded));
  }
  if (settings.trueScore) cells.push_back(TrueScoreRuleWord(row.rule));
  return cells;
}

// Numbers right-aligned under their headers; the rule, a word, left-aligned.
std::string AlignedTable(const std::vector<Row>& rows, bool lastIsWord) {
  // Needs at least one row, and no row longer than the first, which sets the number of widths. The
  // header row passed by EquatingText meets the first need even when there are no scores.
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const Row& row : rows) {
    for (std::size_t k = 0; k < row.size(); k++) widths[k] = std::max(widths[k], row[k].size());
  }
  std::string text;
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t k = 0; k < row.size(); k++) {
      // Never negative, as the width is the largest size in the column: under "Score", five wide,
      // "10" gets three blanks.
      const std::string pad(widths[k] - row[k].size(), ' ');
      if (k > 0) line += std::string(kColumnGap, ' ');
      const bool word = lastIsWord && k + 1 == row.size();
      line += word ? row[k] + pad : pad + row[k];
    }
    // Removes the blanks that padding puts after a short left-aligned rule, so lines do not end in
    // spaces.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

std::string GroupLine(const char* name, const EquatingGroup& group, double weight) {
  return std::string(name) + ": " + std::to_string(group.nPoints) + " points (" +
         GroupSourceWord(group.source) + "), weight " + Plain(weight);
}

std::string Preamble(const EquatingResult& result) {
  const EquatingSettings& settings = result.settings;
  std::string methods = settings.trueScore ? "true-score" : "";
  // Joins the names only when both methods ran: "true-score and observed-score", or the one name
  // alone.
  if (settings.observedScore)
    methods += std::string(methods.empty() ? "" : " and ") + "observed-score";
  std::string text = "Equating (" + methods + ") of the new form to the old form\n";
  text += "New form: " + result.inputName + " (" + std::to_string(result.nNew) + " items)\n";
  text += "Old form: " + result.oldFormName + " (" + std::to_string(result.nOld) + " items)\n";
  text += std::string("Linking: ") + MethodTitle(result.method) + ", A = " + Fixed(result.slope) +
          ", B = " + Fixed(result.intercept) +
          " (theta_old = A theta_new + B); D = " + Plain(result.D) + "\n";
  if (settings.observedScore) {
    text += "Synthetic population: " +
            GroupLine("new group", result.newGroup, settings.syntheticWeight) + "; " +
            GroupLine("old group", result.oldGroup, 1.0 - settings.syntheticWeight) + "\n";
  }
  return text + "\n";
}

// Where the standard errors come from, or why there are none.
std::string JackknifeNote(const EquatingResult& result) {
  // Dereferences the optional, so the caller must first check that standardErrors is set.
  const EquatingStandardErrors& errors = *result.standardErrors;
  if (!errors.computed) return "Jackknife: no standard errors: " + errors.reason + "\n";
  return std::string("SE: delete-one-common-item jackknife of the ") + MethodTitle(result.method) +
         " coefficients,\n    each replicate equated again (" + std::to_string(errors.used) +
         " replicates, " + std::to_string(errors.failed) + " failed)\n";
}

const char kRuleLegend[] =
    "Rule: linear   x * sum c_old / sum c_new, for x at or below the new form's chance score\n"
    "      curve    tau_old(theta) at the theta (old scale) where tau_new(theta) = x\n"
    "      perfect  n_old, for x = n_new\n";

}  // namespace

std::string EquatingText(const EquatingResult& result) {
  std::vector<Row> rows = {Header(result)};
  for (std::size_t x = 0; x < result.rows.size(); x++) rows.push_back(Cells(result, x));
  // The last column is a word only with true-score equating; otherwise it is the rounded observed
  // score and stays right-aligned.
  std::string text = Preamble(result) + AlignedTable(rows, result.settings.trueScore);
  if (result.settings.trueScore) text += "\n" + std::string(kRuleLegend);
  if (result.standardErrors) text += "\n" + JackknifeNote(result);
  return text;
}

}  // namespace qz
