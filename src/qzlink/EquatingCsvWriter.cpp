/*
 * Builds the CSV text of an equating result by collecting each line as a vector of cells and
 * joining them with commas. The header and the score lines come from separate functions that test
 * the same method settings and the same standardErrors optional in the same order, so a column
 * added to one must be added at the same place in the other. Cells that do not apply are pushed
 * empty rather than left out, which keeps the columns lined up.
 */
#include "qzlink/EquatingCsvWriter.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "link/Names.h"
#include "qzlink/CsvFields.h"

namespace qz {
namespace {

// Cells are joined as they stand, without quoting, so a cell must not hold a comma, a quote or a
// line break. The cells "0", "" and "5" give 0,,5.
std::string Joined(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t k = 0; k < cells.size(); k++) line += (k > 0 ? "," : "") + cells[k];
  return line + "\n";
}

// The standard error columns stand whenever --jackknife asked for them, empty without them.
std::vector<std::string> Header(const EquatingResult& result) {
  const EquatingSettings& settings = result.settings;
  const bool errors = result.standardErrors.has_value();
  std::vector<std::string> header = {"score"};
  if (settings.trueScore) {
    header.insert(header.end(), {"rule", "theta", "true_score"});
    if (errors) header.push_back("true_score_se");
    header.push_back("true_score_rounded");
  }
  if (settings.observedScore) {
    header.push_back("observed_score");
    if (errors) header.push_back("observed_score_se");
    header.insert(header.end(),
                  {"observed_score_rounded", "new_form_probability", "old_form_probability"});
  }
  return header;
}

// `values[score]` when there are values, else an empty cell; none without --jackknife.
void AddError(const EquatingResult& result, const std::vector<double>* values, std::size_t score,
              std::vector<std::string>& cells) {
  if (!result.standardErrors) return;
  cells.push_back(values != nullptr ? CsvNumber((*values)[score]) : "");
}

// The conversion cells of `score`, empty past the new form's top score.
void AddConversion(const EquatingResult& result, std::size_t score,
                   std::vector<std::string>& cells) {
  const bool present = score < result.rows.size();
  const EquatingSettings& settings = result.settings;
  // Null past the last row or when computedErrors() returns null; AddError then writes an empty
  // cell if the jackknife was asked for and nothing otherwise.
  const EquatingStandardErrors* errors = present ? result.computedErrors() : nullptr;
  if (settings.trueScore) {
    if (!present) {
      // Stands for rule, theta and true_score; the error and rounded cells are added below for
      // both branches.
      cells.insert(cells.end(), 3, "");
    } else {
      const EquatingRow& row = result.rows[score];
      cells.push_back(TrueScoreRuleWord(row.rule));
      cells.push_back(row.theta ? CsvNumber(*row.theta) : "");
      cells.push_back(CsvNumber(row.trueScore));
    }
    AddError(result, errors != nullptr ? &errors->trueScore : nullptr, score, cells);
    cells.push_back(present ? std::to_string(result.rows[score].trueScoreRounded) : "");
  }
  if (settings.observedScore) {
    cells.push_back(present ? CsvNumber(result.rows[score].observedScore) : "");
    AddError(result, errors != nullptr ? &errors->observedScore : nullptr, score, cells);
    cells.push_back(present ? std::to_string(result.rows[score].observedScoreRounded) : "");
  }
}

std::string Probability(const std::vector<double>& distribution, std::size_t score) {
  // The forms can differ in length: with 21 values, score 20 is the last with a number and score
  // 21 gives an empty cell.
  return score < distribution.size() ? CsvNumber(distribution[score]) : "";
}

}  // namespace

std::string EquatingCsv(const EquatingResult& result) {
  std::string text = Joined(Header(result));
  const std::size_t top = static_cast<std::size_t>(
      std::max(result.nNew, result.settings.observedScore ? result.nOld : 0));
  for (std::size_t score = 0; score <= top; score++) {
    std::vector<std::string> cells = {std::to_string(score)};
    AddConversion(result, score, cells);
    if (result.settings.observedScore) {
      cells.push_back(Probability(result.newDistribution, score));
      cells.push_back(Probability(result.oldDistribution, score));
    }
    text += Joined(cells);
  }
  return text;
}

}  // namespace qz
