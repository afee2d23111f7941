#include "qzlink/EquatingCsvWriter.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "qzlink/CsvFields.h"
#include "qzlink/EquatingLabels.h"

namespace qz {
namespace {

std::string Joined(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t k = 0; k < cells.size(); k++) line += (k > 0 ? "," : "") + cells[k];
  return line + "\n";
}

std::vector<std::string> Header(const EquatingSettings& settings) {
  std::vector<std::string> header = {"score"};
  if (settings.trueScore) {
    header.insert(header.end(), {"rule", "theta", "true_score", "true_score_rounded"});
  }
  if (settings.observedScore) {
    header.insert(header.end(), {"observed_score", "observed_score_rounded", "new_form_probability",
                                 "old_form_probability"});
  }
  return header;
}

// The conversion cells of `score`, empty past the new form's top score.
void AddConversion(const EquatingResult& result, std::size_t score,
                   std::vector<std::string>& cells) {
  const bool present = score < result.rows.size();
  const EquatingSettings& settings = result.settings;
  if (settings.trueScore) {
    if (!present) {
      cells.insert(cells.end(), 4, "");
    } else {
      const EquatingRow& row = result.rows[score];
      cells.push_back(TrueScoreRuleLabel(row.rule));
      cells.push_back(row.theta ? CsvNumber(*row.theta) : "");
      cells.push_back(CsvNumber(row.trueScore));
      cells.push_back(std::to_string(row.trueScoreRounded));
    }
  }
  if (settings.observedScore) {
    if (!present) {
      cells.insert(cells.end(), 2, "");
    } else {
      cells.push_back(CsvNumber(result.rows[score].observedScore));
      cells.push_back(std::to_string(result.rows[score].observedScoreRounded));
    }
  }
}

std::string Probability(const std::vector<double>& distribution, std::size_t score) {
  return score < distribution.size() ? CsvNumber(distribution[score]) : "";
}

}  // namespace

std::string EquatingCsv(const EquatingResult& result) {
  std::string text = Joined(Header(result.settings));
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
