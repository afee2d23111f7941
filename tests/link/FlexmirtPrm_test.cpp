// Tests of the flexMIRT -prm.txt reader: the invented example of the layout notes, a file written
// from known a/b items through the inverse conversion (trend contrasts solved for γ here), the
// trend matrix by hand, CRLF and blank lines, and every refusal with its item and line.
#include "link/input/formats/FlexmirtPrm.h"

#include <gtest/gtest.h>

#include <cmath>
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

// The invented example of the layout notes, one string a line (tabs as blanks).
const std::vector<std::string> kExample = {
    "1 ITEM1 1 1 1 2 -1.3862944 0.8000000 1.6000000",
    "1 ITEM2 1 1 2 2 -0.6300000 0.9000000",
    "1 ITEM3 1 1 2 4 1.4300000 -0.2600000 -1.8200000 1.3000000",
    "1 ITEM4 1 1 3 4 0 1 0 0 0.9000000 0 -0.0900000 1.0911900 0.0519600",
    "0 Group1 1 1 0 0.0000000 1.0000000",
};

// c from logit 0.2 = ln 0.25 = -1.38629436..., printed to 7 decimals.
void ExpectExample(const SourceForm& form) { qztest::ExpectSlopeInterceptExample(form, 1e-7); }

TEST(FlexmirtPrm, ReadsTheInventedExample) {
  const SourceForm form = qz::ReadFlexmirtPrmText(TabbedFile(kExample), "example-prm.txt");
  ExpectExample(form);
  EXPECT_TRUE(form.problems.empty()) << AllProblems(form);
  EXPECT_EQ(form.file, "example-prm.txt");
}

TEST(FlexmirtPrm, CrLfBlankLinesAndTrailingTabsReadAlike) {
  // CRLF, a tab ending a line, blank lines at the end.
  std::string text = TabbedFile(kExample, "\r\n");
  text.insert(text.find("\r\n"), "\t");
  text += "\r\n  \r\n\r\n";
  const SourceForm crlf = qz::ReadFlexmirtPrmText(text, "crlf-prm.txt");
  ExpectExample(crlf);
  EXPECT_TRUE(crlf.problems.empty()) << AllProblems(crlf);

  // A blank line inside the file is skipped with a warning on its line.
  std::vector<std::string> inner = kExample;
  inner.insert(inner.begin() + 2, "");
  const SourceForm blank = qz::ReadFlexmirtPrmText(TabbedFile(inner), "blank-prm.txt");
  ASSERT_TRUE(blank.ok) << AllProblems(blank);
  EXPECT_EQ(blank.lines, (std::vector<std::int32_t>{1, 2, 4, 5}));
  ASSERT_EQ(blank.problems.size(), 1u);
  EXPECT_EQ(blank.problems[0].severity, InputProblem::Severity::warning);
  EXPECT_EQ(blank.problems[0].line, 3);

  // Without its group line the file reads, with a warning that it may be cut short.
  const std::vector<std::string> items(kExample.begin(), kExample.end() - 1);
  const SourceForm cut = qz::ReadFlexmirtPrmText(TabbedFile(items), "cut-prm.txt");
  ExpectExample(cut);
  ASSERT_EQ(cut.problems.size(), 1u);
  EXPECT_EQ(cut.problems[0].severity, InputProblem::Severity::warning);
  EXPECT_EQ(cut.problems[0].line, 0);
  EXPECT_NE(cut.problems[0].message.find("no group line"), std::string::npos);
}

TEST(FlexmirtPrm, TrendMatrixByHand) {
  // K = 4: T = [0 0 0; 1 √3/2 √3/2; 2 √3/2 −√3/2; 3 0 0].
  const double h = std::sqrt(3.0) / 2.0;
  const double t4[4][3] = {{0, 0, 0}, {1, h, h}, {2, h, -h}, {3, 0, 0}};
  for (int k = 0; k < 4; ++k) {
    for (int j = 1; j < 4; ++j) {
      EXPECT_NEAR(qz::TrendEntry(k, j, 4), t4[k][j - 1], 1e-15) << k << "," << j;
    }
  }
  // Whole multiples of π are exact zeros, not sin(π) = 1.2e-16: last rows, and K = 5's (2, 3).
  EXPECT_EQ(qz::TrendEntry(3, 2, 4), 0.0);
  EXPECT_EQ(qz::TrendEntry(4, 4, 5), 0.0);
  EXPECT_EQ(qz::TrendEntry(2, 3, 5), 0.0);
  EXPECT_NEAR(qz::TrendEntry(1, 2, 3), 1.0, 1e-15);
  // The example's d = T·γ = (0, 0.90, 0.72, −0.27), with d_0 = 0 and d_3 = 3γ_1 exactly.
  std::vector<double> d;
  ASSERT_TRUE(qz::CategoryIntercepts(qz::kTrendContrasts, {-0.09, 1.09119, 0.05196}, d));
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0], 0.0);
  EXPECT_NEAR(d[1], 0.90, 1e-5);
  EXPECT_NEAR(d[2], 0.72, 1e-5);
  EXPECT_EQ(d[3], 3 * -0.09);
  ASSERT_TRUE(qz::CategoryIntercepts(qz::kIdentityContrasts, {0.4, -0.7}, d));
  EXPECT_EQ(d, (std::vector<double>{0.0, 0.4, -0.7}));
  EXPECT_FALSE(qz::CategoryIntercepts(2, {0.4, -0.7}, d));
}

TEST(FlexmirtPrm, ReadsBackAFileWrittenFromKnownItems) {
  const std::vector<SlopeInterceptItem> known = {
      {Item("Q01", 1.234, -0.387, 0.153, ItemModel::threePL)},
      {Item("0001", 0.612, 1.845, 0.0, ItemModel::twoPL)},
      {Item("Q03", 1.571, 0, 0, ItemModel::grm, {-1.62, -0.35, 0.48, 1.93})},
      {Item("Q04", 0.48, 0, 0, ItemModel::grm, {-0.9, 1.25})},
      {Item("Q05", 0.873, 0, 0, ItemModel::gpcm, {-1.25, 0.42, -0.18, 1.67})},
      {Item("Q06", 1.12, 0, 0, ItemModel::gpcm, {0.35, -0.6}), qz::kIdentityContrasts},
      {Item("Q07", 2.385, 0, 0, ItemModel::gpcm, {-0.55, 0.9, 0.1})},
      {Item("Q08", 0.76, 0, 0, ItemModel::gpcm, {-0.3, 0.8, 1.4, -0.2}), qz::kIdentityContrasts},
      {Item("Q09", 1.05, 0, 0, ItemModel::gpcm, {0.65})},
  };
  const std::string text = qztest::FlexmirtFile(known);
  const SourceForm form = qz::ReadFlexmirtPrmText(text, "written-prm.txt");
  ASSERT_TRUE(form.ok) << AllProblems(form) << text;
  ASSERT_EQ(form.items.size(), known.size());
  // %.7f rounds each field by 5e-8; b = −d/s moves by (δd + |b|δs)/s, a GPC step by
  // (Σ_j |ΔT_j|·δγ_j + |b|δs)/s with Σ_j |ΔT_j| ≤ 2(K−1): below 1e-6 for these slopes.
  constexpr double kSlope = 5e-8;
  constexpr double kLocation = 1e-6;
  for (std::size_t i = 0; i < known.size(); ++i) {
    const Item& want = known[i].item;
    const Item& got = form.items[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.model, want.model);
    EXPECT_EQ(form.lines[i], static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(form.origins[i], ModelOrigin::file);
    EXPECT_NEAR(got.a, want.a, kSlope);
    EXPECT_NEAR(got.b, want.b, kLocation);
    EXPECT_NEAR(got.c, want.c, 1e-7);
    ASSERT_EQ(got.steps.size(), want.steps.size());
    for (std::size_t v = 0; v < want.steps.size(); ++v) {
      EXPECT_NEAR(got.steps[v], want.steps[v], kLocation) << "step " << v + 1;
    }
  }
}

TEST(FlexmirtPrm, EveryRefusalNamesTheItemAndItsLine) {
  struct Case {
    std::vector<std::string> lines;  // tabs as blanks
    std::int32_t line;
    const char* lead;  // what the message opens with
    const char* phrase;
  };
  const std::string item1 = "1 ITEM1 1 1 2 2 -0.63 0.9";
  const std::string group = "0 G1 1 1 0 0.0 1.0";
  const Case cases[] = {
      // Multidimensional, several groups.
      {{item1, "1 ITEM2 1 2 2 2 -0.63 0.9 0.4", group},
       2,
       "item 'ITEM2'",
       "2 factors: only unidimensional items"},
      {{item1, "1 ITEM1 2 1 2 2 -0.63 0.9", group},
       2,
       "item 'ITEM1'",
       "group 2, but line 1 is in group 1: files with several groups are not read"},
      {{item1, group, "0 G2 2 1 0 0.5 1.2"},
       3,
       "group 'G2'",
       "a second group line (the first is line 2): files with several groups"},
      {{item1, "0 G1 2 1 0 0.0 1.0"}, 2, "group 'G1'", "group 2, but line 1 is in group 1"},
      {{item1, group, "1 ITEM2 1 1 2 2 -0.63 0.9"},
       3,
       "item 'ITEM2'",
       "follows the group line (line 2)"},
      {{item1, "1 ITEM2 0 1 2 2 -0.63 0.9", group},
       2,
       "item 'ITEM2'",
       "field 3 (group number): 0 is not a group number"},
      // Nominal items that are not a GPC, contrast types.
      {{"1 N1 1 1 3 4 0 1 0.5 0 0.9 0 -0.09 1.09 0.05", group},
       1,
       "item 'N1'",
       "alpha = (1, 0.5, 0): a nominal item is read only as a GPC"},
      {{"1 N1 1 1 3 3 2 0 0 1 0 0 1 1 0 0.9 0 0.1 0.2", group},
       1,
       "item 'N1'",
       "scoring function type 2: a nominal item is read only as a GPC"},
      {{"1 N1 1 1 3 3 1 1 0 0.9 0 0.1 0.2", group}, 1, "item 'N1'", "scoring function type 1"},
      {{"1 N1 1 1 3 3 0 1 0 0.9 2 0.1 0.2", group},
       1,
       "item 'N1'",
       "intercept type 2: only 0 (trend) and 1 (identity) are read"},
      // Model codes and field counts.
      {{"1 X 1 1 4 2 0.1 0.9", group},
       1,
       "item 'X'",
       "field 5 (model): 4 is not a model code of flexMIRT"},
      {{"1 X 1 1 1 2 -1.38 0.8", group},
       1,
       "item 'X'",
       "a 3PL item line has 9 fields; this one has 8"},
      {{"1 X 1 1 1 3 -1.38 0.8 1.6", group}, 1, "item 'X'", "a 3PL item has 2 categories, not 3"},
      {{"1 X 1 1 2 4 1.43 -0.26 1.3", group},
       1,
       "item 'X'",
       "a graded item line with 4 categories has 10 fields; this one has 9"},
      {{"1 X 1 1 3 4 0 1 0 0 0.9 0 -0.09 1.09", group},
       1,
       "item 'X'",
       "a GPC item line with 4 categories has 15 fields; this one has 14"},
      {{"1 X 1 1 2 1 0.9", group}, 1, "item 'X'", "1 categories: an item has 2 at least"},
      {{"1 X 1 1 2 999999999999 0.1 0.9", group},
       1,
       "item 'X'",
       "999999999999 categories need more fields than the line's 8"},
      {{"1 X 1 1 2", group}, 1, "item 'X'", "this one has 5 fields"},
      // Slopes and numbers.
      {{"1 X 1 1 2 2 -0.63 0.0000000", group},
       1,
       "item 'X'",
       "field 8 (slope s): 0.0000000 is not above 0"},
      {{"1 X 1 1 1 2 -1.38 0.8 -1.6", group},
       1,
       "item 'X'",
       "field 9 (slope s): -1.6 is not above 0"},
      {{"1 X 1 1 2 3 ***** 0.4 0.9", group},
       1,
       "item 'X'",
       "field 7 (intercept d_1): '*****' is not a number"},
      {{"1 X 1 1 2 3 0.8 nan 0.9", group},
       1,
       "item 'X'",
       "field 8 (intercept d_2): 'nan' is not a finite number"},
      {{"1 X 1 1 2 2 NA 0.9", group},
       1,
       "item 'X'",
       "field 7 (intercept d_1): 'NA' is not a number"},
      {{"1 X 1 1 3 3 0 1 0 0.9 0 0.1 x", group}, 1, "item 'X'", "field 13 (gamma_2): 'x' is not"},
      {{"1 X 1 1.0 2 2 -0.63 0.9", group},
       1,
       "item 'X'",
       "field 4 (factors): '1.0' is not a whole number"},
      {{"1 X 1 1 two 2 -0.63 0.9", group}, 1, "item 'X'", "field 5 (model): 'two'"},
      // Line kinds and labels.
      {{item1, "2 X 1 1 2 2 -0.63 0.9", group},
       2,
       "line 'X'",
       "field 1 (line kind): '2' is neither 1 (an item line) nor 0 (a group line)"},
      {{"1  1 1 2 2 -0.63 0.9", group}, 1, "field 2 (label): '' is not an item name", ""},
      {{group}, 0, "the file holds no item lines", ""},
  };
  for (const Case& c : cases) {
    std::string text = TabbedFile(c.lines);
    SCOPED_TRACE(text);
    const SourceForm form = qz::ReadFlexmirtPrmText(text, "bad-prm.txt");
    qztest::ExpectRefused(form, c.line, c.phrase);
    ASSERT_EQ(form.problems.size(), 1u) << AllProblems(form);
    EXPECT_EQ(form.problems[0].message.rfind(c.lead, 0), 0u) << form.problems[0].message;
  }
  // A line of blank-separated fields is one field: the message says that tabs separate them.
  const SourceForm blanks =
      qz::ReadFlexmirtPrmText(TabbedFile({"1 A 1 1 2 2 -0.63 0.9"}) + "1 B 1 1 2 2 -0.63 0.9\n" +
                                  TabbedFile({"0 G1 1 1 0 0.0 1.0"}),
                              "blanks-prm.txt");
  EXPECT_FALSE(blanks.ok);
  ASSERT_EQ(blanks.problems.size(), 1u) << AllProblems(blanks);
  EXPECT_EQ(blanks.problems[0].line, 2);
  EXPECT_NE(blanks.problems[0].message.find("fields are separated by tabs"), std::string::npos)
      << blanks.problems[0].message;
}

TEST(FlexmirtPrm, SeveralGroupsAreOneErrorAndOtherErrorsEachTheirOwn) {
  // Two groups of three items and their two group lines: refused once, at the first line of
  // group 2.
  std::vector<std::string> lines;
  for (int group = 1; group <= 2; ++group) {
    for (int i = 1; i <= 3; ++i) {
      lines.push_back("1 I" + std::to_string(i) + " " + std::to_string(group) + " 1 2 2 -0.63 0.9");
    }
  }
  lines.push_back("0 G1 1 1 0 0.0 1.0");
  lines.push_back("0 G2 2 1 0 0.1 1.1");
  const SourceForm two = qz::ReadFlexmirtPrmText(TabbedFile(lines), "groups-prm.txt");
  EXPECT_FALSE(two.ok);
  ASSERT_EQ(two.problems.size(), 1u) << AllProblems(two);
  EXPECT_EQ(two.problems[0].line, 4);

  // Errors on lines 1 and 3 are both given, in line order; line 2 reads.
  const SourceForm bad =
      qz::ReadFlexmirtPrmText(TabbedFile({"1 A 1 1 2 2 x 0.9", "1 B 1 1 2 2 -0.63 0.9",
                                          "1 C 1 2 2 2 -0.63 0.9 0.1", "0 G1 1 1 0 0.0 1.0"}),
                              "bad-prm.txt");
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.items.empty());
  ASSERT_EQ(bad.problems.size(), 2u) << AllProblems(bad);
  EXPECT_EQ(bad.problems[0].line, 1);
  EXPECT_EQ(bad.problems[1].line, 3);

  // The reading stops after kMaxErrors errors, with one more saying so.
  std::string many;
  for (int i = 0; i < 150; ++i) many += TabbedFile({"1 X 1 1 2 2 x 0.9"});
  const SourceForm full = qz::ReadFlexmirtPrmText(many, "many-prm.txt");
  EXPECT_FALSE(full.ok);
  ASSERT_EQ(full.problems.size(), qz::kMaxErrors + 1);
  EXPECT_EQ(full.problems.back().line, static_cast<std::int32_t>(qz::kMaxErrors + 1));
  EXPECT_NE(full.problems.back().message.find("stopped"), std::string::npos);
}

}  // namespace
