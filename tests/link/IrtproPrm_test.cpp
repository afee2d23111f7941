// Tests of the IRTPRO -prm.txt reader: the invented example of the layout notes, a file written
// from known a/b items with consistent trailing copies (trend γ by the closed-form inverse of the
// sine part), copies that disagree, CRLF, and every refusal with its item and line.
#include "link/input/formats/IrtproPrm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramFiles.h"
#include "link/input/CsvRecords.h"
#include "link/input/formats/SlopeIntercept.h"

namespace {

using qz::InputProblem;
using qz::Item;
using qz::ItemModel;
using qz::ModelOrigin;
using qz::SourceForm;
using qztest::AllProblems;
using qztest::SlopeInterceptItem;
using qztest::TabbedFile;

// The invented example of the layout notes, one string a line, fields separated by blanks.
const char kItem1[] = "ITEM1 1 1 2 1.60000 0.80000 -1.38629 -0.50000 0.20000";
const char kItem2[] = "ITEM2 1 2 2 0.90000 -0.63000 0.70000";
const char kItem3[] = "ITEM3 1 2 4 1.30000 1.43000 -0.26000 -1.82000 -1.10000 0.20000 1.40000";
const char kItem4[] =
    "ITEM4 1 3 4 1 0.90000 0 1 0 0 0 -0.09000 1.09119 0.05196 0.00000 0.90000 1.80000 2.70000 "
    "0.00000 0.90000 0.72000 -0.27000 0.10000 0.00000 1.10000 -0.10000 -1.00000";
const char kGroup[] = "Group1 1 0 0.00000 1.00000";

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// `line` with field `number` (from 1) written as `text`.
std::string WithField(const std::string& line, std::size_t number, const std::string& text) {
  std::vector<std::string> words = Words(line);
  words.at(number - 1) = text;
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// `line` without its last field.
std::string Shortened(const std::string& line) { return line.substr(0, line.rfind(' ')); }

// c from logit g printed to 5 decimals (-1.38629 for ln 0.25); the steps from s and γ, not from
// the copies b − d'_v, which give them exactly.
void ExpectExample(const SourceForm& form) {
  qztest::ExpectSlopeInterceptExample(form, 1e-6);
  ASSERT_EQ(form.items.size(), 4u);
  EXPECT_NE(form.items[3].steps[0], -1.0);
}

TEST(IrtproPrm, ReadsTheInventedExample) {
  const SourceForm form = qz::ReadIrtproPrmText(
      TabbedFile({kItem1, kItem2, kItem3, kItem4, kGroup}), "example-prm.txt");
  ExpectExample(form);
  EXPECT_TRUE(form.problems.empty()) << AllProblems(form);
}

TEST(IrtproPrm, CrLfBlankLinesAndAMissingGroupLine) {
  std::string text = TabbedFile({kItem1, kItem2, kItem3, kItem4, kGroup}, "\r\n") + "\r\n\t\r\n";
  text.insert(text.find("\r\n"), "\t");  // a tab ending line 1 adds no field
  const SourceForm crlf = qz::ReadIrtproPrmText(text, "crlf-prm.txt");
  ExpectExample(crlf);
  EXPECT_TRUE(crlf.problems.empty()) << AllProblems(crlf);

  const SourceForm cut = qz::ReadIrtproPrmText(TabbedFile({kItem1, kItem2, kItem3, kItem4}), "c");
  ExpectExample(cut);
  ASSERT_EQ(cut.problems.size(), 1u);
  EXPECT_EQ(cut.problems[0].severity, InputProblem::Severity::warning);
  EXPECT_EQ(cut.problems[0].line, 0);
  EXPECT_NE(cut.problems[0].message.find("no group line"), std::string::npos);

  const SourceForm blank =
      qz::ReadIrtproPrmText(TabbedFile({kItem1, "", kItem2, kGroup}), "blank-prm.txt");
  ASSERT_TRUE(blank.ok) << AllProblems(blank);
  EXPECT_EQ(blank.lines, (std::vector<std::int32_t>{1, 3}));
  ASSERT_EQ(blank.problems.size(), 1u);
  EXPECT_EQ(blank.problems[0].severity, InputProblem::Severity::warning);
  EXPECT_EQ(blank.problems[0].line, 2);
}

TEST(IrtproPrm, TheCopiesCheckTheValuesAndNeverGiveThem) {
  // b = 0.63/0.9 = 0.7: a copy 1e-5 off is within what 5 decimals of s, d and b allow, and the
  // value still comes from s and d; 1e-4 off is beyond it.
  const SourceForm near =
      qz::ReadIrtproPrmText(TabbedFile({WithField(kItem2, 7, "0.70001"), kGroup}), "near-prm.txt");
  ASSERT_TRUE(near.ok) << AllProblems(near);
  EXPECT_NEAR(near.items[0].b, 0.7, 1e-12);
  const SourceForm off =
      qz::ReadIrtproPrmText(TabbedFile({WithField(kItem2, 7, "0.70010"), kGroup}), "off-prm.txt");
  EXPECT_FALSE(off.ok);
  ASSERT_EQ(off.problems.size(), 1u) << AllProblems(off);
  EXPECT_EQ(off.problems[0].line, 1);
  // A copy printed with more digits than its difference: relative 5e-5 still agrees (up to 1e-4
  // relative does, whatever the digits), relative 2e-4 does not.
  EXPECT_TRUE(
      qz::ReadIrtproPrmText(TabbedFile({WithField(kItem2, 7, "0.700035000"), kGroup}), "f").ok);
  EXPECT_FALSE(
      qz::ReadIrtproPrmText(TabbedFile({WithField(kItem2, 7, "0.700140000"), kGroup}), "f").ok);

  struct Case {
    std::string line;
    const char* phrase;
  };
  const Case cases[] = {
      {WithField(kItem1, 8, "-0.40000"),
       "b = -d/s is -0.5, but the file's copy in field 8 is "
       "-0.40000: they differ beyond the precision"},
      {WithField(kItem1, 9, "0.25000"),
       "g = 1/(1 + exp(-logit g)) is 0.2000007, but the file's "
       "copy in field 9 is 0.25000"},
      // s and d in the other order (a misread layout): b = -1.6/0.8.
      {"ITEM1 1 1 2 0.80000 1.60000 -1.38629 -0.50000 0.20000",
       "b = -d/s is -2, but the file's copy in field 8 is -0.50000"},
      {WithField(kItem2, 7, "0.70010"),
       "b = -d/s is 0.7, but the file's copy in field 7 is "
       "0.70010"},
      {WithField(kItem3, 10, "0.21000"),
       "b_2 = -d_2/s is 0.2, but the file's copy in field 10 "
       "is 0.21000"},
      {WithField(kItem4, 17, "1.90000"),
       "scoring*slope_2 = 2*s is 1.8, but the file's copy in "
       "field 17 is 1.90000"},
      {WithField(kItem4, 21, "0.73000"), "d_2 from gamma is 0.71999"},
      {WithField(kItem4, 21, "0.73000"), "but the file's copy in field 21 is 0.73000"},
      {WithField(kItem4, 24, "0.10000"),
       "d'_0 (the first deviation) is 0, but the file's copy "
       "in field 24 is 0.10000"},
      {WithField(kItem4, 23, "0.20000"), "step b_1 = -(d_1 - d_0)/s is -0.99999"},
      {WithField(kItem4, 23, "0.20000"),
       "but the file's copy b - d'_1 in fields 23 and 25 is "
       "0.20000 - 1.10000 = -0.9"},
      {WithField(kItem4, 27, "-0.90000"), "step b_3 = -(d_3 - d_2)/s is 1.1"},
  };
  for (const Case& c : cases) {
    const SourceForm form =
        qz::ReadIrtproPrmText(TabbedFile({kItem2, c.line, kGroup}), "bad-prm.txt");
    SCOPED_TRACE(c.line);
    EXPECT_FALSE(form.ok);
    EXPECT_TRUE(form.items.empty());
    ASSERT_EQ(form.problems.size(), 1u) << AllProblems(form);
    const InputProblem& problem = form.problems[0];
    EXPECT_EQ(problem.line, 2);
    EXPECT_EQ(problem.message.rfind("item '" + Words(c.line)[0] + "': ", 0), 0u) << problem.message;
    EXPECT_NE(problem.message.find(c.phrase), std::string::npos) << problem.message;
  }
}

// γ with T·γ = d (d_0 = 0). Column 1 of T is k, so γ_1 = d_(K−1)/(K−1); the rest of T is the
// sine matrix S(k, m) = sin(πmk/n), n = K−1, k, m = 1..n−1, whose square is (n/2)·I:
// γ_(m+1) = (2/n)·Σ_k S(k, m)·(d_k − k·γ_1). The writer of the flexMIRT tests solves the system
// instead, so the two readers are not checked against one inverse.
std::vector<double> TrendGamma(const std::vector<double>& d) {
  const std::size_t n = d.size() - 1;
  std::vector<double> gamma(n, 0.0);
  gamma[0] = d[n] / static_cast<double>(n);
  for (std::size_t m = 1; m < n; ++m) {
    double sum = 0.0;
    for (std::size_t k = 1; k < n; ++k) {
      sum += std::sin(qztest::kPi * static_cast<double>(m * k) / static_cast<double>(n)) *
             (d[k] - static_cast<double>(k) * gamma[0]);
    }
    gamma[m] = 2.0 / static_cast<double>(n) * sum;
  }
  return gamma;
}

TEST(IrtproPrm, ReadsBackAFileWrittenFromKnownItems) {
  // Low slopes magnify the rounding of d and γ: the copies must still agree. L06's d = -0.0200049
  // prints as -0.02000, so b = 0.5 from s and d is 1.2e-4 from its copy 0.50012: beyond a fixed
  // 1e-4, within what 5 decimals allow at s = 0.04.
  const std::vector<SlopeInterceptItem> known = {
      {Item("Q01", 1.234, -0.387, 0.153, ItemModel::threePL)},
      {Item("0002", 0.612, 1.845, 0.0, ItemModel::twoPL)},
      {Item("L01", 0.15, 2.2, 0.0, ItemModel::twoPL)},
      {Item("L06", 0.04, 0.5001225, 0.0, ItemModel::twoPL)},
      {Item("L02", 0.11, -1.7, 0.31, ItemModel::threePL)},
      {Item("Q03", 1.571, 0, 0, ItemModel::grm, {-1.62, -0.35, 0.48, 1.93})},
      {Item("L03", 0.12, 0, 0, ItemModel::grm, {-2.5, 0.3, 2.8})},
      {Item("Q05", 0.873, 0, 0, ItemModel::gpcm, {-1.25, 0.42, -0.18, 1.67})},
      {Item("Q06", 1.12, 0, 0, ItemModel::gpcm, {0.35, -0.6}), qz::kIdentityContrasts},
      {Item("L04", 0.2, 0, 0, ItemModel::gpcm, {-1.8, 0.4, 2.1})},
      {Item("L05", 0.14, 0, 0, ItemModel::gpcm, {-2.2, 1.3, -0.4, 2.6}), qz::kIdentityContrasts},
      {Item("Q09", 1.05, 0, 0, ItemModel::gpcm, {0.65})},
  };
  std::vector<std::string> lines;
  for (const SlopeInterceptItem& k : known) lines.push_back(qztest::IrtproLine(k, TrendGamma));
  lines.push_back(kGroup);
  const SourceForm form = qz::ReadIrtproPrmText(TabbedFile(lines), "written-prm.txt");
  ASSERT_TRUE(form.ok) << AllProblems(form) << TabbedFile(lines);
  EXPECT_TRUE(form.problems.empty()) << AllProblems(form);
  ASSERT_EQ(form.items.size(), known.size());
  // %.5f rounds each field by 5e-6: a by that, c by c(1 − c)·5e-6, b = −d/s by
  // 5e-6·(1 + |b|)/a, a GPC step by 5e-6·(Σ_j |ΔT_j| + |b|)/a with Σ_j |ΔT_j| ≤ 2(K−1).
  constexpr double kHalfUnit = 5e-6;
  for (std::size_t i = 0; i < known.size(); ++i) {
    const Item& want = known[i].item;
    const Item& got = form.items[i];
    SCOPED_TRACE(want.name);
    const double spread = 2.0 * static_cast<double>(want.steps.size() + 1);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.model, want.model);
    EXPECT_EQ(form.lines[i], static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(form.origins[i], ModelOrigin::file);
    EXPECT_NEAR(got.a, want.a, kHalfUnit);
    EXPECT_NEAR(got.b, want.b, kHalfUnit * (1.0 + std::fabs(want.b)) / want.a);
    EXPECT_NEAR(got.c, want.c, kHalfUnit / 4.0);
    ASSERT_EQ(got.steps.size(), want.steps.size());
    for (std::size_t v = 0; v < want.steps.size(); ++v) {
      EXPECT_NEAR(got.steps[v], want.steps[v],
                  kHalfUnit * (spread + std::fabs(want.steps[v])) / want.a)
          << "step " << v + 1;
    }
  }
}

TEST(IrtproPrm, EveryRefusalNamesTheItemAndItsLine) {
  struct Case {
    std::vector<std::string> lines;  // fields separated by blanks
    std::int32_t line;
    const char* lead;  // what the message opens with
    const char* phrase;
  };
  const std::string item4 = kItem4;
  const Case cases[] = {
      {{kItem2, "X 2 2 2 0.9 0.4 -0.63 0.7", kGroup},
       2,
       "item 'X'",
       "2 factors: only unidimensional items"},
      {{"X 1 4 2 0.9 -0.63 0.7", kGroup},
       1,
       "item 'X'",
       "field 3 (model): 4 is not a model code of IRTPRO"},
      {{"X 1 x 2 0.9 -0.63 0.7", kGroup},
       1,
       "item 'X'",
       "field 3 (model): 'x' is not a whole number"},
      {{Shortened(kItem1), kGroup},
       1,
       "item 'ITEM1'",
       "a 3PL item line has 9 fields; this one has 8"},
      {{WithField(kItem1, 4, "3"), kGroup},
       1,
       "item 'ITEM1'",
       "a 3PL item has 2 categories, not 3"},
      {{Shortened(kItem3), kGroup},
       1,
       "item 'ITEM3'",
       "a graded item line with 4 categories has 11 fields; this one has 10"},
      {{Shortened(kItem4), kGroup},
       1,
       "item 'ITEM4'",
       "a GPC item line with 4 categories has 27 fields; this one has 26"},
      {{"X 1 2 1 0.9", kGroup}, 1, "item 'X'", "1 categories: an item has 2 at least"},
      {{"X 1 2 99999999999 0.9 0.1 0.1", kGroup},
       1,
       "item 'X'",
       "99999999999 categories need more fields than the line's 7"},
      {{"X 1 2", kGroup}, 1, "item 'X'", "an item line starts with its label, factors, model"},
      {{"X 1", kGroup}, 1, "item 'X'", "this one has 2 fields"},
      {{WithField(kItem2, 5, "0.00000"), kGroup},
       1,
       "item 'ITEM2'",
       "field 5 (slope s): 0.00000 is not above 0"},
      {{WithField(kItem3, 5, "-1.30000"), kGroup},
       1,
       "item 'ITEM3'",
       "field 5 (slope s): -1.30000 is not above 0"},
      {{WithField(item4, 6, "-0.90000"), kGroup}, 1, "item 'ITEM4'", "field 6 (slope s)"},
      {{WithField(kItem2, 6, "abc"), kGroup},
       1,
       "item 'ITEM2'",
       "field 6 (intercept d_1): 'abc' is not a number"},
      {{WithField(kItem3, 9, "*****"), kGroup},
       1,
       "item 'ITEM3'",
       "field 9 (b_1): '*****' is not a number"},
      {{WithField(item4, 13, "1.0.9"), kGroup},
       1,
       "item 'ITEM4'",
       "field 13 (gamma_2): '1.0.9' is not a number"},
      {{WithField(item4, 5, "yes"), kGroup},
       1,
       "item 'ITEM4'",
       "field 5 (GPC flag): 'yes' is not a whole number"},
      {{WithField(kItem2, 2, "one"), kGroup},
       1,
       "item 'ITEM2'",
       "field 2 (factors): 'one' is not a whole number"},
      // Nominal items that are not a GPC, contrast types.
      {{WithField(item4, 9, "0.5"), kGroup},
       1,
       "item 'ITEM4'",
       "alpha = (1, 0.5, 0): a nominal item is read only as a GPC"},
      {{WithField(item4, 7, "1"), kGroup}, 1, "item 'ITEM4'", "alpha type 1"},
      {{WithField(item4, 11, "2"), kGroup},
       1,
       "item 'ITEM4'",
       "gamma type 2: only 0 (trend) and 1 (identity) are read"},
      // The group line.
      {{kItem2, kGroup, "Group2 1 0 0.50000 1.20000"},
       3,
       "group 'Group2'",
       "a second group line (the first is line 2): files with several groups are not read"},
      {{kItem2, kGroup, kItem3},
       3,
       "item 'ITEM3'",
       "follows the group line (line 2): the group line is the last line"},
      {{kGroup}, 0, "the file holds no item lines", ""},
      // Labels.
      {{"~ 1 2 2 0.9 -0.63 0.7", kGroup}, 1, "line ''", "field 1 (label): '' is not an item name"},
  };
  for (const Case& c : cases) {
    std::string text = TabbedFile(c.lines);
    if (text[0] == '~') text.erase(0, 1);  // a line whose label is empty
    SCOPED_TRACE(text);
    const SourceForm form = qz::ReadIrtproPrmText(text, "bad-prm.txt");
    qztest::ExpectRefused(form, c.line, c.phrase);
    ASSERT_EQ(form.problems.size(), 1u) << AllProblems(form);
    EXPECT_EQ(form.problems[0].message.rfind(c.lead, 0), 0u) << form.problems[0].message;
  }
  // Three group lines and items after them: one error for the groups, one for the items.
  const SourceForm groups = qz::ReadIrtproPrmText(
      TabbedFile({kItem2, kGroup, "G2 1 0 0.5 1.2", "G3 1 0 0.1 0.9", kItem3, kItem1}),
      "g-prm.txt");
  EXPECT_FALSE(groups.ok);
  ASSERT_EQ(groups.problems.size(), 2u) << AllProblems(groups);
  EXPECT_EQ(groups.problems[0].line, 3);
  EXPECT_EQ(groups.problems[1].line, 5);
}

}  // namespace
