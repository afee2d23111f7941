/*
 * Checks the text, JSON and CSV reports against results whose numbers are set by hand, so a
 * failure points at the writing and not at a calculation. HandResult builds the base result and
 * WithErrors adds jackknife errors to it; each test wraps one with ReportOf, passes it to a writer
 * and takes the output apart. Text is checked for rounding to six decimals and for column
 * positions, while JSON and CSV numbers must read back as the very same doubles. The expected
 * figures in the tests are derived from the two builders, so a number changed there has to be
 * followed through the tests.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "ReportFixture.h"
#include "TestSupport.h"
#include "qzlink/Writers.h"

namespace {

// A hand-made result (writers compute nothing, so any numbers do): a 3-item new form, a 4-item
// old form, numbers with more digits than the text shows.
qz::EquatingResult HandResult(bool trueScore, bool observedScore) {
  // The two flags reach the settings, and observedScore also decides whether the distributions are
  // filled. The rows hold both methods' numbers whatever the flags say, so a column missing from a
  // report was left out by choice and not for want of a value.
  qz::EquatingResult result;
  result.inputName = "new.txt";
  result.oldFormName = "old.txt";
  result.settings.trueScore = trueScore;
  result.settings.observedScore = observedScore;
  // The weight of the new group; the text report must show the rest for the old one, 1 - 0.25 =
  // 0.75.
  result.settings.syntheticWeight = 0.25;
  result.method = qz::Method::haebara;
  result.slope = 1.0123456789012345;
  result.intercept = -0.2987654321098765;
  result.nNew = 3;
  result.nOld = 4;
  // The two groups have different sources so that both wordings are covered: quadrature prints as
  // itself, given prints as "input".
  result.newGroup = {qz::PointSource::quadrature, 41};
  result.oldGroup = {qz::PointSource::given, 5};
  // One rule for each score 0 to 3: linear below the curve, two scores on the curve, and the
  // perfect score at the top.
  const qz::TrueScoreRule rules[] = {qz::TrueScoreRule::chanceLinear, qz::TrueScoreRule::root,
                                     qz::TrueScoreRule::root, qz::TrueScoreRule::perfect};
  // A form of 3 items has 4 possible scores, 0 to 3, hence nNew + 1 rows.
  for (int x = 0; x <= 3; x++) {
    qz::EquatingRow row;
    row.score = x;
    row.rule = rules[x];
    // Theta stays unset on the linear and perfect rows, which is what the writers must show as
    // "-", null or an empty cell. For score 1 it is -1.2345678901234567 + 1.7, shown in the text
    // as 0.465432.
    if (row.rule == qz::TrueScoreRule::root) row.theta = -1.2345678901234567 + 1.7 * x;
    row.trueScore = 0.1234567890123457 + 1.3 * x;
    row.trueScoreRounded = x;
    row.observedScore = 0.0987654321098765 + 1.31 * x;
    // Kept one above trueScoreRounded, so that a writer mixing up the two rounded values is
    // caught.
    row.observedScoreRounded = x + 1;
    result.rows.push_back(row);
  }
  if (observedScore) {
    // One probability for each score, so 4 for the new form and 5 for the old. The value
    // 0.3000000000000001 differs from 0.3 in its sixteenth digit and would not survive a shorter
    // printout.
    result.newDistribution = {0.1, 0.2, 0.3000000000000001, 0.4};
    result.oldDistribution = {0.05, 0.15, 0.2, 0.25, 0.35};
  }
  result.warnings = {{qz::InputProblem::Severity::warning, 0, "link item C01 differs"}};
  return result;
}

// The end column of every blank-separated token of a line.
std::vector<std::size_t> TokenEnds(const std::string& line) {
  std::vector<std::size_t> ends;
  const std::regex token("\\S+");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), token);
       it != std::sregex_iterator(); ++it) {
    // Position plus length is one past the token's last character, the same measure as find() plus
    // the header's length in the tests below. For "ab  c" the ends are 2 and 5.
    ends.push_back(static_cast<std::size_t>(it->position() + it->length()));
  }
  return ends;
}

// Numbers are right-aligned, so alignment is tested by comparing where tokens end and not where
// they begin.
TEST(EquatingText, TableColumnsAlignUnderTheirHeaders) {
  const std::vector<std::string> lines =
      qztest::SplitLines(qz::TextReport(qztest::ReportOf(HandResult(true, true))));
  std::size_t header = 0;
  while (header < lines.size() && lines[header].rfind("Score", 0) != 0) header++;
  // If no line begins with "Score", header equals lines.size() and the test stops here, before any
  // line is indexed. Four rows must follow, for scores 0 to 3.
  ASSERT_LT(header + 4, lines.size());
  // Score, Theta, True score, Rounded, Observed, Rounded: numbers end where their headers end.
  const std::string& head = lines[header];
  // The headers are looked up by name because "True score" holds a blank and would count as two
  // tokens. "Rounded" occurs twice, so find() gives the true-score one and rfind() the
  // observed-score one.
  const std::vector<std::size_t> headerEnds = {
      head.find("Score") + 5,   head.find("Theta") + 5,    head.find("True score") + 10,
      head.find("Rounded") + 7, head.find("Observed") + 8, head.rfind("Rounded") + 7};
  for (std::size_t k = 1; k <= 4; k++) {
    const std::vector<std::size_t> ends = TokenEnds(lines[header + k]);
    // Six aligned columns and the rule. The dash standing for a missing theta counts as a token,
    // so linear and perfect rows have seven as well.
    ASSERT_EQ(ends.size(), 7u) << lines[header + k];
    for (std::size_t column = 0; column < 6; column++) {
      EXPECT_EQ(ends[column], headerEnds[column]) << lines[header + k];
    }
  }
  EXPECT_NE(lines[header + 1].find("  -  "), std::string::npos) << "no theta on a linear row";
  EXPECT_NE(lines[header + 2].find("0.465432"), std::string::npos);
  EXPECT_NE(lines[header + 1].find("linear"), std::string::npos);
  EXPECT_NE(lines[header + 2].find("curve"), std::string::npos);
  EXPECT_NE(lines[header + 4].find("perfect"), std::string::npos);
}

// The slope 1.0123456789012345 and the intercept -0.2987654321098765 must appear rounded to six
// decimals, and each group with its number of points, source and weight.
TEST(EquatingText, PreambleSaysWhatWasEquatedAndHow) {
  const std::string text = qz::TextReport(qztest::ReportOf(HandResult(true, true)));
  EXPECT_NE(text.find("New form: new.txt (3 items)"), std::string::npos) << text;
  EXPECT_NE(text.find("Old form: old.txt (4 items)"), std::string::npos) << text;
  EXPECT_NE(text.find("Haebara, A = 1.012346, B = -0.298765"), std::string::npos) << text;
  EXPECT_NE(text.find("new group: 41 points (quadrature), weight 0.25"), std::string::npos);
  EXPECT_NE(text.find("old group: 5 points (input), weight 0.75"), std::string::npos);
}

// Theta and the rule belong to true-score equating, the synthetic population to observed-score
// equating. Since the rows hold values for both, the report has to go by what was chosen.
TEST(EquatingText, ShowsOnlyTheChosenMethodsColumns) {
  const std::string trueOnly = qz::TextReport(qztest::ReportOf(HandResult(true, false)));
  EXPECT_EQ(trueOnly.find("Observed"), std::string::npos);
  EXPECT_EQ(trueOnly.find("Synthetic population"), std::string::npos);
  EXPECT_NE(trueOnly.find("Rule"), std::string::npos);
  const std::string observedOnly = qz::TextReport(qztest::ReportOf(HandResult(false, true)));
  EXPECT_EQ(observedOnly.find("Theta"), std::string::npos);
  EXPECT_EQ(observedOnly.find("Rule"), std::string::npos);
  EXPECT_NE(observedOnly.find("Observed"), std::string::npos);
}

// Doubles are compared with EXPECT_EQ and not with a tolerance: a writer that prints too few
// digits to restore the same double fails.
TEST(EquatingJson, CarriesEveryNumberExactly) {
  const qz::EquatingResult result = HandResult(true, true);
  const nlohmann::json document = nlohmann::json::parse(qz::JsonReport(qztest::ReportOf(result)));
  EXPECT_EQ(document["method"], "haebara");
  EXPECT_EQ(document["method_title"], "Haebara");
  EXPECT_EQ(document["slope"].get<double>(), result.slope);
  EXPECT_EQ(document["intercept"].get<double>(), result.intercept);
  EXPECT_EQ(document["synthetic_weight"].get<double>(), 0.25);
  EXPECT_EQ(document["population"]["old_group"]["source"], "input");
  ASSERT_EQ(document["conversion"].size(), 4u);
  for (std::size_t x = 0; x < 4; x++) {
    const nlohmann::json& row = document["conversion"][x];
    EXPECT_EQ(row["score"].get<int>(), static_cast<int>(x));
    EXPECT_EQ(row["true_score"].get<double>(), result.rows[x].trueScore);
    EXPECT_EQ(row["observed_score"].get<double>(), result.rows[x].observedScore);
    EXPECT_EQ(row["observed_score_rounded"].get<int>(), result.rows[x].observedScoreRounded);
    // On a row without theta the member must still be present with the value null; a reader can
    // then rely on the same members in each row of a report.
    if (result.rows[x].theta) {
      EXPECT_EQ(row["theta"].get<double>(), *result.rows[x].theta);
    } else {
      EXPECT_TRUE(row["theta"].is_null());
    }
  }
  EXPECT_EQ(document["conversion"][0]["rule"], "linear");
  EXPECT_EQ(document["distributions"]["new_form"].get<std::vector<double>>(),
            result.newDistribution);
  EXPECT_EQ(document["distributions"]["old_form"].get<std::vector<double>>(),
            result.oldDistribution);
  EXPECT_EQ(document["warnings"][0]["message"], "link item C01 differs");
  EXPECT_EQ(document["warnings"][0]["line"], 0);
}

// Absence is tested with contains(), since operator[] on a const json object must not be given a
// key that is missing.
TEST(EquatingJson, LeavesOutWhatDidNotRun) {
  const nlohmann::json trueOnly =
      nlohmann::json::parse(qz::JsonReport(qztest::ReportOf(HandResult(true, false))));
  EXPECT_FALSE(trueOnly.contains("distributions"));
  EXPECT_FALSE(trueOnly.contains("population"));
  EXPECT_FALSE(trueOnly["conversion"][1].contains("observed_score"));
  const nlohmann::json observedOnly =
      nlohmann::json::parse(qz::JsonReport(qztest::ReportOf(HandResult(false, true))));
  // Row 1 is a curve row with a theta in the result, so its absence here comes from true-score
  // equating being off.
  EXPECT_FALSE(observedOnly["conversion"][1].contains("theta"));
  // Comparing with the whole array also proves that no second method is listed.
  EXPECT_EQ(observedOnly["equating"], nlohmann::json::array({"observed-score"}));
}

// Splits at each comma and knows nothing of quotes, so it suits lines whose fields hold no commas.
// Empty fields are kept: "4,," gives "4", "" and "".
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    // After the last comma, comma is npos and the count npos - start is larger than what is left,
    // so substr() takes the rest of the line. The cell is stored before the return, so even an
    // empty line yields one cell.
    cells.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return cells;
    start = comma + 1;
  }
}

TEST(EquatingCsv, OneLinePerScoreOfTheLargerFormWithExactNumbers) {
  const qz::EquatingResult result = HandResult(true, true);
  const std::vector<std::string> lines =
      qztest::SplitLines(qz::CsvReport(qztest::ReportOf(result)));
  ASSERT_EQ(lines.size(), 6u);  // header and scores 0..4
  EXPECT_EQ(lines[0],
            "score,rule,theta,true_score,true_score_rounded,observed_score,"
            "observed_score_rounded,new_form_probability,old_form_probability");
  for (std::size_t x = 0; x <= 4; x++) {
    const std::vector<std::string> cells = Cells(lines[x + 1]);
    ASSERT_EQ(cells.size(), 9u) << lines[x + 1];
    EXPECT_EQ(cells[0], std::to_string(x));
    // The old form has 4 items, so its probability is present on all five lines, including score
    // 4.
    EXPECT_EQ(std::strtod(cells[8].c_str(), nullptr), result.oldDistribution[x]);
    if (x == 4) {
      // Past the new form's top score only the old form's probability applies.
      for (std::size_t k = 1; k < 8; k++) EXPECT_EQ(cells[k], "") << k;
      continue;
    }
    EXPECT_EQ(std::strtod(cells[3].c_str(), nullptr), result.rows[x].trueScore);
    EXPECT_EQ(std::strtod(cells[5].c_str(), nullptr), result.rows[x].observedScore);
    EXPECT_EQ(std::strtod(cells[7].c_str(), nullptr), result.newDistribution[x]);
    if (result.rows[x].theta) {
      EXPECT_EQ(std::strtod(cells[2].c_str(), nullptr), *result.rows[x].theta);
    } else {
      // Compared as text, because strtod() turns an empty cell into 0 and could not tell it from a
      // written zero.
      EXPECT_EQ(cells[2], "");
    }
  }
}

// Without distributions nothing is left to say about score 4, so the table has a header and scores
// 0 to 3, five lines, and lines[4] is the top score.
TEST(EquatingCsv, TrueScoreOnlyStopsAtTheNewFormsTopScore) {
  const std::vector<std::string> lines =
      qztest::SplitLines(qz::CsvReport(qztest::ReportOf(HandResult(true, false))));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "score,rule,theta,true_score,true_score_rounded");
  EXPECT_EQ(Cells(lines[4])[1], "perfect");
}

// HandResult with the jackknife's standard errors: computed (7 replicates, 1 failed) or not.
qz::EquatingResult WithErrors(bool computed) {
  qz::EquatingResult result = HandResult(true, true);
  qz::EquatingStandardErrors errors;
  errors.computed = computed;
  if (computed) {
    errors.used = 7;
    errors.failed = 1;
    // One error for each score 0 to 3, in the order of the rows. The values for score 2 are the
    // ones the text test looks for, rounded to 0.234568 and 0.153333.
    errors.trueScore = {0.0, 0.0123456789012345, 0.2345678901234567, 0.0};
    errors.observedScore = {0.0311111111111111, 0.0422222222222222, 0.1533333333333333, 0.0644};
  } else {
    errors.reason = "only 1 replicates could be equated";
  }
  // Set in both cases: a result without standardErrors means that no jackknife was asked for,
  // while computed = false means that it was asked for and gave nothing. The writers treat these
  // two differently.
  result.standardErrors = errors;
  return result;
}

TEST(EquatingText, StandardErrorsStandBesideTheirEquivalents) {
  const qz::EquatingResult result = WithErrors(true);
  const std::string text = qz::TextReport(qztest::ReportOf(result));
  const std::vector<std::string> lines = qztest::SplitLines(text);
  std::size_t header = 0;
  while (header < lines.size() && lines[header].rfind("Score", 0) != 0) header++;
  ASSERT_LT(header + 4, lines.size()) << text;
  const std::string& head = lines[header];
  EXPECT_EQ(TokenEnds(head).size(), 10u) << head;  // "True score" is two tokens
  // The match starts at the blank before "SE", so adding 3 gives one past the "E", the measure
  // TokenEnds uses. The first match belongs to the true score and the last to the observed score,
  // which the two checks against "Observed" confirm.
  const std::size_t trueSe = head.find(" SE ") + 3;
  const std::size_t observedSe = head.rfind(" SE ") + 3;
  ASSERT_LT(trueSe, head.find("Observed")) << head;
  ASSERT_GT(observedSe, head.find("Observed")) << head;
  // Score, Theta, True score, SE, Rounded, Observed, SE, Rounded, Rule
  const std::vector<std::size_t> row = TokenEnds(lines[header + 3]);
  ASSERT_EQ(row.size(), 9u) << lines[header + 3];
  // The line header + 3 is score 2, a curve row whose errors are both above zero. Index 3 is the
  // error after the true score and index 6 the one after the observed score.
  EXPECT_EQ(row[3], trueSe) << lines[header + 3];
  EXPECT_EQ(row[6], observedSe) << lines[header + 3];
  EXPECT_NE(lines[header + 3].find("0.234568"), std::string::npos);
  EXPECT_NE(lines[header + 3].find("0.153333"), std::string::npos);
  EXPECT_NE(text.find("jackknife of the Haebara coefficients"), std::string::npos) << text;
  EXPECT_NE(text.find("(7 replicates, 1 failed)"), std::string::npos) << text;
}

// A failed jackknife drops the SE columns and gives its reason; a result with no jackknife at all
// does not mention it.
TEST(EquatingText, SaysWhyThereAreNoStandardErrors) {
  const std::string text = qz::TextReport(qztest::ReportOf(WithErrors(false)));
  EXPECT_EQ(text.find(" SE "), std::string::npos) << text;
  EXPECT_NE(text.find("Jackknife: no standard errors: only 1 replicates could be equated"),
            std::string::npos)
      << text;
  EXPECT_EQ(qz::TextReport(qztest::ReportOf(HandResult(true, true))).find("Jackknife"),
            std::string::npos);
}

TEST(EquatingJson, StandardErrorsAreExactAndTheirAbsenceExplained) {
  const qz::EquatingResult result = WithErrors(true);
  const nlohmann::json document = nlohmann::json::parse(qz::JsonReport(qztest::ReportOf(result)));
  // The whole object is compared, so a computed jackknife must not carry a reason or other
  // members.
  EXPECT_EQ(document["jackknife"],
            nlohmann::json({{"computed", true}, {"used", 7}, {"failed", 1}}));
  for (std::size_t x = 0; x < 4; x++) {
    const nlohmann::json& row = document["conversion"][x];
    EXPECT_EQ(row["true_score_se"].get<double>(), result.standardErrors->trueScore[x]);
    EXPECT_EQ(row["observed_score_se"].get<double>(), result.standardErrors->observedScore[x]);
  }
  const nlohmann::json none =
      nlohmann::json::parse(qz::JsonReport(qztest::ReportOf(WithErrors(false))));
  EXPECT_EQ(none["jackknife"]["computed"], false);
  EXPECT_EQ(none["jackknife"]["reason"], "only 1 replicates could be equated");
  // Unlike the missing theta, which is null, an error that was not computed has no member in the
  // row.
  EXPECT_FALSE(none["conversion"][1].contains("true_score_se"));
  EXPECT_FALSE(nlohmann::json::parse(qz::JsonReport(qztest::ReportOf(HandResult(true, true))))
                   .contains("jackknife"));
}

// The columns depend on whether the jackknife was asked for, not on whether it succeeded, so the
// header is the same in both cases.
TEST(EquatingCsv, StandardErrorColumnsWheneverTheJackknifeWasAsked) {
  const qz::EquatingResult result = WithErrors(true);
  const std::vector<std::string> lines =
      qztest::SplitLines(qz::CsvReport(qztest::ReportOf(result)));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "score,rule,theta,true_score,true_score_se,true_score_rounded,observed_score,"
            "observed_score_se,observed_score_rounded,new_form_probability,old_form_probability");
  for (std::size_t x = 0; x < 4; x++) {
    const std::vector<std::string> cells = Cells(lines[x + 1]);
    ASSERT_EQ(cells.size(), 11u) << lines[x + 1];
    EXPECT_EQ(std::strtod(cells[4].c_str(), nullptr), result.standardErrors->trueScore[x]);
    EXPECT_EQ(std::strtod(cells[7].c_str(), nullptr), result.standardErrors->observedScore[x]);
    EXPECT_EQ(cells[5], std::to_string(result.rows[x].trueScoreRounded));
  }
  // Score 4 lies past the new form's top score, yet its line keeps all 11 cells so that the
  // columns stay in step.
  EXPECT_EQ(Cells(lines[5]).size(), 11u);
  EXPECT_EQ(Cells(lines[5])[4], "");

  // Not computed: the same columns, empty.
  const std::vector<std::string> none =
      qztest::SplitLines(qz::CsvReport(qztest::ReportOf(WithErrors(false))));
  EXPECT_EQ(none[0], lines[0]);
  // The line at index 2 is score 1: its errors are empty while its true score is still written.
  const std::vector<std::string> cells = Cells(none[2]);
  ASSERT_EQ(cells.size(), 11u) << none[2];
  EXPECT_EQ(cells[4], "");
  EXPECT_EQ(cells[7], "");
  EXPECT_NE(cells[3], "");
}

// Keeps the names of the two formats in step: a field added to or renamed in one writer must be
// changed in the other too.
TEST(EquatingCsv, ConversionColumnsAreTheJsonMembersOfARow) {
  const qz::EquatingResult result = WithErrors(true);
  const qz::Report report = qztest::ReportOf(result);
  // Row 0 has no theta, but the member is there as null, so the comparison by name still covers
  // it.
  const nlohmann::json row = nlohmann::json::parse(qz::JsonReport(report))["conversion"][0];
  const std::vector<std::string> columns = Cells(qztest::SplitLines(qz::CsvReport(report))[0]);
  std::size_t shared = 0;
  for (const std::string& column : columns) {
    if (column.find("_probability") != std::string::npos) continue;  // the distributions' own
    EXPECT_TRUE(row.contains(column)) << column;
    ++shared;
  }
  // Each column was found in the row, so equal counts mean equal sets of names. Here 11 columns
  // less the 2 probabilities leave 9.
  EXPECT_EQ(shared, row.size());  // and the row has no member the table lacks
}

}  // namespace
