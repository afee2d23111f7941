// Tests of the item-table reader and writer: every validation rule with its line, column and
// message, each model's row, the table an estimation package writes (unnamed name column, g, u,
// NA), item types, models from the columns or a model map, separators, quoting, CRLF, the
// byte-order mark, names, and the write/read round trip of a carried form.
#include "link/input/ItemTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using qz::InputProblem;
using qz::ItemModel;
using qz::ItemTable;

constexpr char kHeader[] = "item,model,a,b,b1,b2,b3,c,u\n";

// Joins the problems, one per line, to be streamed into failed assertions, so that a table which
// unexpectedly fails to read shows its reasons.
std::string AllProblems(const ItemTable& table) {
  std::string text;
  for (const InputProblem& problem : table.problems) {
    text += qz::FormatProblem(table.file, problem) + "\n";
  }
  return text;
}

// The first error of `table`; fails the test when there is none.
InputProblem FirstError(const ItemTable& table) {
  for (const InputProblem& problem : table.problems) {
    if (problem.severity == InputProblem::Severity::error) return problem;
  }
  // ADD_FAILURE is used because the fatal assertions of GoogleTest contain a plain return and
  // cannot stand in a function that returns a value. The caller then goes on with a default
  // problem and its own checks.
  ADD_FAILURE() << "no error in " << table.file;
  return InputProblem();
}

TEST(ItemTable, EveryRuleIsAnErrorWithItsLineColumnAndReason) {
  struct Case {
    const char* rows;  // after kHeader (line 1)
    std::int32_t line;
    const char* column;  // the label the message opens with; "" for the row as a whole
    const char* phrase;
  };
  const Case cases[] = {
      {"X,GRM,1.2,,-1,0.5,0.2,,\n", 2, "column 'b3'", "thresholds must increase"},
      {"X,GRM,1.2,,-1,-1,,,\n", 2, "column 'b2'", "thresholds must increase"},
      {"X,2PL,0,0.5,,,,,\n", 2, "column 'a'", "must be above 0"},
      {"X,GPCM,-1,,0.1,0.2,,,\n", 2, "column 'a'", "must be above 0"},
      {"X,2PL,,0.5,,,,,\n", 2, "column 'a'", "a is required for 2PL"},
      {"X,3PL,1,0,,,,1,\n", 2, "column 'c'", "outside [0, 1)"},
      {"X,3PL,1,0,,,,-0.1,\n", 2, "column 'c'", "outside [0, 1)"},
      {"X,3PL,1,0,,,,,\n", 2, "column 'c'", "c is required for 3PL"},
      {"X,2PL,1,0,,,,0.2,\n", 2, "column 'c'", "use 3PL"},
      {"X,1PL,1,0,,,,0.2,\n", 2, "column 'c'", "use 3PL"},
      {"X,GRM,1,,0,1,,0.2,\n", 2, "column 'c'", "has no c"},
      {"X,1PL,1.2,0,,,,,\n", 2, "column 'a'", "fixes a = 1; for a = 1.2 use 2PL"},
      {"X,PCM,0.9,,0,1,,,\n", 2, "column 'a'", "fixes a = 1; for a = 0.9 use GPCM"},
      {"X,GRM,1,,,,,,\n", 2, "column 'b1'", "two categories"},
      {"X,GPCM,1,,,,,,\n", 2, "column 'b1'", "two categories"},
      {"X,GPCM,1,,0.1,,0.3,,\n", 2, "column 'b3'", "follows an empty b2"},
      {"X,3PL,1,0.5,0.6,,,0.2,\n", 2, "column 'b1'", "differ"},
      {"X,2PL,1,,0.4,0.5,,,\n", 2, "column 'b2'", "has one b"},
      {"X,2PL,1,,,,,,\n", 2, "column 'b'", "needs b"},
      {"X,GRM,1,0.5,-1,0,,,\n", 2, "column 'b'", "no single b"},
      {"X,4PL,1,0,,,,0.1,\n", 2, "column 'model'", "'4PL' is not a model"},
      {"X,,1,0,,,,,\n", 2, "column 'model'", "the model is empty"},
      {"X,2PL,abc,0,,,,,\n", 2, "column 'a'", "'abc' is not a number"},
      {"X,2PL,NaN,0,,,,,\n", 2, "column 'a'", "not a finite number"},
      {"X,2PL,1,-Inf,,,,,\n", 2, "column 'b'", "not a finite number"},
      {"X,GRM,1,,0,inf,,,\n", 2, "column 'b2'", "not a finite number"},
      {"X,3PL,1,0,,,,0.2,0.98\n", 2, "column 'u'", "four-parameter model is not supported"},
      {"X,2PL,1,0,,,,,,extra\n", 2, "", "10 cells, the header 9"},
      {",2PL,1,0,,,,,\n", 2, "column 'item'", "no name"},
      {"\xFF\xFE,2PL,1,0,,,,,\n", 2, "column 'item'", "not UTF-8"},
      {"X,2PL,1,0,,,,,\nY,2PL,1,1,,,,,\nX,2PL,1,2,,,,,\n", 4, "column 'item'",
       "already the name of the item on line 2"},
      {"A,2PL,1,0,,,,,\n\nB,GRM,1,,1,0,,,\n", 4, "column 'b2'", "must increase"},
  };
  for (const Case& c : cases) {
    const ItemTable table = qz::ReadItemTableText(std::string(kHeader) + c.rows, "t.csv");
    SCOPED_TRACE(c.rows);
    EXPECT_FALSE(table.ok);
    // One bad row empties the whole result: in the last case item A is valid, yet no items come
    // back. Callers never get a partial form.
    EXPECT_TRUE(table.items.empty());
    const InputProblem error = FirstError(table);
    EXPECT_EQ(error.line, c.line) << AllProblems(table);
    // For the row-wide case the opening is the empty string, which matches at position 0 of any
    // message, so there only the phrase and the line are decisive.
    const std::string opening = std::string(c.column) + (*c.column != '\0' ? ": " : "");
    // rfind with start position 0 can match only at the beginning, which makes this a starts-with
    // test.
    EXPECT_EQ(error.message.rfind(opening, 0), 0u) << error.message;
    EXPECT_NE(error.message.find(c.phrase), std::string::npos) << error.message;
  }
}

// The row breaks two rules at once, a filled b and no threshold, and both must be reported. The
// value 0.5 in b must not be taken quietly as the first threshold.
TEST(ItemTable, APolytomousItemInATableOfSingleBsNamesTheMissingColumn) {
  const ItemTable table = qz::ReadItemTableText("item,model,a,b\nX,GRM,1.5,0.5\n", "t.csv");
  EXPECT_FALSE(table.ok);
  ASSERT_EQ(table.problems.size(), 2u);
  EXPECT_EQ(table.problems[0].message.rfind("column 'b': a GRM item has no single b", 0), 0u);
  EXPECT_EQ(table.problems[1].message.rfind("column 'b1': a GRM item needs two categories", 0), 0u);
}

TEST(ItemTable, HeaderErrorsNameTheHeaderLine) {
  struct Case {
    const char* text;
    const char* phrase;
  };
  // Several spellings lead to the same use: g stands for c, name for item and itemtype for model.
  // Two headers of the same use are therefore duplicates even though their texts differ, and the
  // message names the later one as it was written.
  const Case cases[] = {
      {"model,a,b\n2PL,1,0\n", "no column of item names"},
      {"item,model,a,c\nX,2PL,1,0\n", "no column of b values"},
      {"item,a,b,c,g\nX,1,0,0.2,0.2\n", "column 'g': a second column 'c'"},
      {"item,name,b\nX,Y,0\n", "column 'name': a second column 'item'"},
      {"item,model,itemtype,b\nX,2PL,2PL,0\n", "a second column 'model'"},
      {"item,model,a,b1,b3\nX,GRM,1,0,1\n", "column 'b3': there is no column b2"},
  };
  for (const Case& c : cases) {
    const ItemTable table = qz::ReadItemTableText(c.text, "t.csv");
    EXPECT_FALSE(table.ok) << c.text;
    const InputProblem error = FirstError(table);
    EXPECT_EQ(error.line, 1) << c.text;
    EXPECT_NE(error.message.find(c.phrase), std::string::npos) << error.message;
  }
  // A text of blank lines and a header without rows are both errors. They concern the table as a
  // whole, so the line is 0 and not that of the header.
  for (const char* text : {"\n\n", "item,model,a,b\n"}) {
    const ItemTable empty = qz::ReadItemTableText(text, "t.csv");
    EXPECT_FALSE(empty.ok) << text;
    EXPECT_EQ(FirstError(empty).line, 0) << text;
  }
}

TEST(ItemTable, ReadsEveryModelWithItsParameters) {
  // The rows also cover accepted variants: model names in lower case, an empty a for 1PL, u = 1,
  // NA as an empty cell, GPCM steps that decrease, and rows that end before the last column. D1
  // gives its single b under b1, and D2 gives it in both columns with equal values.
  const ItemTable table = qz::ReadItemTableText(std::string(kHeader) +
                                                    "P3,3PL,1.2,-0.5,,,,0.2,1\n"
                                                    "P2,2pl,0.8,0.3,,,,,\n"
                                                    "P1,1PL,,0.7,,,,,\n"
                                                    "G,grm,1.1,,-1.5,0.25,1.75,,\n"
                                                    "GP,GPCM,0.9,,0.5,-0.5,,,\n"
                                                    "PC,pcm,1,,-0.2,,,NA,NA\n"
                                                    "D1,2PL,1.3,,0.45,,,0,\n"
                                                    "D2,3PL,1.4,0.6,0.6,,,0.15\n"
                                                    "G2,GRM,2.5,,0.125\n",
                                                "t.csv");
  ASSERT_TRUE(table.ok) << AllProblems(table);
  EXPECT_TRUE(table.problems.empty()) << AllProblems(table);
  struct Want {
    const char* name;
    ItemModel model;
    double a, b, c;
    std::vector<double> steps;
  };
  const Want want[] = {
      {"P3", ItemModel::threePL, 1.2, -0.5, 0.2, {}},
      {"P2", ItemModel::twoPL, 0.8, 0.3, 0.0, {}},
      {"P1", ItemModel::onePL, 1.0, 0.7, 0.0, {}},
      {"G", ItemModel::grm, 1.1, 0.0, 0.0, {-1.5, 0.25, 1.75}},
      {"GP", ItemModel::gpcm, 0.9, 0.0, 0.0, {0.5, -0.5}},
      {"PC", ItemModel::pcm, 1.0, 0.0, 0.0, {-0.2}},
      {"D1", ItemModel::twoPL, 1.3, 0.45, 0.0, {}},
      {"D2", ItemModel::threePL, 1.4, 0.6, 0.15, {}},
      {"G2", ItemModel::grm, 2.5, 0.0, 0.0, {0.125}},
  };
  ASSERT_EQ(table.items.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const qz::Item& item = table.items[i];
    EXPECT_EQ(item.name, want[i].name);
    EXPECT_EQ(item.model, want[i].model) << want[i].name;
    // The parameters are compared exactly, so parsing must yield the same double as the compiler
    // does for the literal.
    EXPECT_EQ(item.a, want[i].a) << want[i].name;
    EXPECT_EQ(item.b, want[i].b) << want[i].name;
    EXPECT_EQ(item.c, want[i].c) << want[i].name;
    EXPECT_EQ(item.steps, want[i].steps) << want[i].name;
    EXPECT_EQ(table.lines[i], static_cast<std::int32_t>(i) + 2);
  }
}

// As R writes coef(fit, IRTpars = TRUE, simplify = TRUE)$items with write.csv: row names in an
// unnamed first column, a, b, g, u for dichotomous items and b1, b2, ... for polytomous ones.
constexpr char kPackageTable[] =
    "\"\",\"a\",\"b\",\"g\",\"u\",\"b1\",\"b2\",\"b3\"\n"
    "\"I1\",1.25,-0.5,0.2,1,NA,NA,NA\n"
    "\"I2\",0.85,0.75,0,1,NA,NA,NA\n"
    "\"G1\",1.1,NA,NA,NA,-1.2,0.3,1.4\n";

// The table has no model column. A row with a single b can be settled from its own cells, but
// several b values could be GRM thresholds or GPCM steps, which give different curves, so the
// reader must ask instead of choosing.
TEST(ItemTable, APackageTableNeedsTheModelOfItsPolytomousItems) {
  const ItemTable alone = qz::ReadItemTableText(kPackageTable, "fit.csv");
  EXPECT_FALSE(alone.ok);
  const InputProblem error = FirstError(alone);
  EXPECT_EQ(error.line, 4);
  EXPECT_EQ(error.message.rfind("column 'b2': ", 0), 0u) << error.message;
  EXPECT_NE(error.message.find("GRM thresholds or GPCM steps"), std::string::npos);

  const qz::ModelMap map = qz::ReadModelMapText("item,model\nG1,GRM\nZZ,2PL\n", "map.csv");
  ASSERT_TRUE(map.ok);
  qz::ItemTableOptions options;
  // The options hold a pointer to the map, so the map has to stay alive until the read is done.
  options.modelMap = &map;
  const ItemTable table = qz::ReadItemTableText(kPackageTable, "fit.csv", options);
  ASSERT_TRUE(table.ok) << AllProblems(table);
  ASSERT_EQ(table.items.size(), 3u);
  // A g other than 0 makes a dichotomous row 3PL, g = 0 2PL, row by row.
  EXPECT_EQ(table.items[0].model, ItemModel::threePL);
  EXPECT_EQ(table.items[0].a, 1.25);
  EXPECT_EQ(table.items[0].b, -0.5);
  EXPECT_EQ(table.items[0].c, 0.2);
  EXPECT_EQ(table.items[1].model, ItemModel::twoPL);
  EXPECT_EQ(table.items[1].c, 0.0);
  EXPECT_EQ(table.items[2].model, ItemModel::grm);
  EXPECT_EQ(table.items[2].steps, (std::vector<double>{-1.2, 0.3, 1.4}));
  // The map's item that is not in the table.
  ASSERT_EQ(table.problems.size(), 1u);
  EXPECT_EQ(table.problems[0].severity, InputProblem::Severity::warning);
  EXPECT_EQ(table.problems[0].line, 0);
  EXPECT_NE(table.problems[0].message.find("'ZZ' (map.csv:3)"), std::string::npos);
  // The header of this first column is empty, and it is still taken as the column of names.
  EXPECT_EQ(table.layout.columns[0].use, qz::ColumnUse::name);
  EXPECT_EQ(table.layout.columns[3].use, qz::ColumnUse::c);
  EXPECT_EQ(table.layout.columns[4].use, qz::ColumnUse::u);
}

// THREE has c = 0.125 and becomes 3PL, while TWO with an empty c and AGAIN with no c cell stay
// 2PL. A model decided for one row must not carry over to the next.
TEST(ItemTable, WithoutAModelColumnEachRowDecidesByItsOwnCells) {
  const ItemTable table = qz::ReadItemTableText(
      "item,a,b,c\nTWO,1.5,0.25,\nTHREE,0.75,-1,0.125\nAGAIN,2,1.5\n", "t.csv");
  ASSERT_TRUE(table.ok) << AllProblems(table);
  EXPECT_EQ(table.items[0].model, ItemModel::twoPL);
  EXPECT_EQ(table.items[1].model, ItemModel::threePL);
  EXPECT_EQ(table.items[1].c, 0.125);
  EXPECT_EQ(table.items[2].model, ItemModel::twoPL);
  EXPECT_EQ(table.items[2].c, 0.0);
  // With neither a model nor an a column the row counts as 2PL and fails for lack of a. It is not
  // read as 1PL with a = 1.
  const ItemTable noA = qz::ReadItemTableText("item,b\nX,0.5\n", "t.csv");
  EXPECT_FALSE(noA.ok);
  EXPECT_EQ(FirstError(noA).message, "column 'a': a is required for 2PL");
}

// Rasch alone does not fix the model: row R with a single b becomes 1PL, and row RP with b1 and b2
// becomes PCM. The case of the word does not matter.
TEST(ItemTable, ItemTypesOfAnEstimationPackage) {
  const ItemTable table = qz::ReadItemTableText(
      "item,itemtype,a,b,b1,b2\nR,Rasch,1,0.4,,\nRP,rasch,1,,-0.5,0.5\nT,2PL,1.5,0.2,,\n"
      "GR,graded,1.2,,-1,1\nGP,gpcm,0.7,,1,-1\n",
      "t.csv");
  ASSERT_TRUE(table.ok) << AllProblems(table);
  const ItemModel want[] = {ItemModel::onePL, ItemModel::pcm, ItemModel::twoPL, ItemModel::grm,
                            ItemModel::gpcm};
  ASSERT_EQ(table.items.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(table.items[i].model, want[i]) << i;
  // An item type without a matching model is refused, and the message uses the header as written,
  // itemtype, not model.
  const ItemTable nominal =
      qz::ReadItemTableText("item,itemtype,a,b1,b2\nN,nominal,1,0,1\n", "t.csv");
  EXPECT_FALSE(nominal.ok);
  EXPECT_NE(FirstError(nominal).message.find("column 'itemtype': the item type 'nominal'"),
            std::string::npos);
}

TEST(ItemTable, AModelMapThatDisagreesWithTheModelColumnIsAnError) {
  const qz::ModelMap map = qz::ReadModelMapText("item,model\nG,GRM\nE,gpcm\n", "map.csv");
  ASSERT_TRUE(map.ok);
  qz::ItemTableOptions options;
  options.modelMap = &map;
  const ItemTable table =
      qz::ReadItemTableText("item,model,a,b1,b2\nE,,1,0,1\nG,GPCM,1,0,1\n", "t.csv", options);
  EXPECT_FALSE(table.ok);
  const InputProblem error = FirstError(table);
  EXPECT_EQ(error.line, 3);
  EXPECT_EQ(error.message, "column 'model': GPCM disagrees with the model map's GRM (map.csv:2)");
}

TEST(ItemTable, ModelMapErrors) {
  struct Case {
    const char* text;
    std::int32_t line;
    const char* phrase;
  };
  const Case cases[] = {
      {"name,kind\nX,2PL\n", 1, "needs the header item,model"},
      {"item,model\nX,2PX\n", 2, "column 'model': '2PX' is not a model"},
      {"item,model\nX,GRM\nX,GRM\n", 3, "already on line 2"},
      {"item,model\nX,GRM,extra\n", 2, "more cells than the header"},
  };
  for (const Case& c : cases) {
    const qz::ModelMap map = qz::ReadModelMapText(c.text, "map.csv");
    EXPECT_FALSE(map.ok) << c.text;
    EXPECT_TRUE(map.entries.empty());
    bool found = false;
    for (const InputProblem& problem : map.problems) {
      // The line and the phrase must belong to the same problem, but it need not be the first one,
      // so further messages do not break the test.
      found =
          found || (problem.line == c.line && problem.message.find(c.phrase) != std::string::npos);
    }
    EXPECT_TRUE(found) << c.text;
  }
}

TEST(ItemTable, SeparatorsQuotingNamesAndLineEnds) {
  // After 400 ASCII letters come characters of two, three and four UTF-8 bytes, 409 bytes in all.
  // The name must come back whole, neither cut at a fixed length nor split inside a character.
  const std::string longName = std::string(400, 'x') + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::string csv =
      "\"item\",\"model\",\"a\",\"b\"\n"
      "\"Q, one\",2PL,1.5,0.25\n"
      "\"say \"\"two\"\"\",2PL,1.25,-0.75\n"
      "a,2PL,0.5,1\n"
      "A,2PL,0.75,2\n" +
      longName + ",2PL,2,0\n";
  std::string tsv = csv;
  for (char& c : tsv) c = c == ',' ? '\t' : c;
  // The loop above also turned the comma inside the quoted name into a tab. This puts it back, so
  // that the same expected names serve all the cases; both strings are 6 characters long.
  tsv.replace(tsv.find("Q\t one"), 6, "Q, one");
  std::string crlf = "\xEF\xBB\xBF";
  for (char c : csv) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Case {
    std::string text;
    const char* name;
  };
  // The tab-separated text is read under a .tsv name and again under "-", which has no ending, so
  // tabs have to be recognised there without help from the name.
  const Case cases[] = {{csv, "t.csv"}, {tsv, "t.tsv"}, {tsv, "-"}, {crlf, "t.csv"}};
  for (const Case& c : cases) {
    const ItemTable table = qz::ReadItemTableText(c.text, c.name);
    ASSERT_TRUE(table.ok) << c.name << AllProblems(table);
    ASSERT_EQ(table.items.size(), 5u);
    EXPECT_EQ(table.items[0].name, "Q, one");
    EXPECT_EQ(table.items[1].name, "say \"two\"");
    EXPECT_EQ(table.items[1].b, -0.75);
    // Names are compared with their case: a and A are two items and not a duplicate.
    EXPECT_EQ(table.items[2].name, "a");
    EXPECT_EQ(table.items[3].name, "A");
    EXPECT_EQ(table.items[4].name, longName);
    EXPECT_EQ(table.items[4].a, 2.0);
  }
}

TEST(ItemTable, ExtraColumnsAndInnerBlankLinesAreWarnings) {
  const ItemTable table = qz::ReadItemTableText(
      "item,model,a,b,se,b1\nX,2PL,1.5,0.5,0.01,\n\nY,GRM,1,,0.2,0.5\n\n", "t.csv");
  ASSERT_TRUE(table.ok) << AllProblems(table);
  ASSERT_EQ(table.items.size(), 2u);
  EXPECT_EQ(table.items[1].steps, std::vector<double>{0.5});
  ASSERT_EQ(table.problems.size(), 2u) << AllProblems(table);
  // In line order: the header's warning, then the blank line's.
  EXPECT_EQ(table.problems[0].line, 1);
  EXPECT_EQ(table.problems[0].message.rfind("column 'se': ", 0), 0u);
  EXPECT_EQ(table.problems[1].line, 3);
  EXPECT_EQ(table.problems[1].severity, InputProblem::Severity::warning);
  EXPECT_EQ(table.layout.columns[4].use, qz::ColumnUse::ignored);
}

TEST(ItemTable, ReadingStopsAfterAHundredErrors) {
  std::string text = "item,model,a,b\n";
  for (int i = 0; i < 500; ++i) text += "X" + std::to_string(i) + ",2PL,0,0\n";
  const ItemTable table = qz::ReadItemTableText(text, "t.csv");
  EXPECT_FALSE(table.ok);
  // The 500 rows all have a = 0. The list ends at kMaxErrors errors plus one closing notice, which
  // keeps a badly broken table from flooding the output. The check is fatal because back() on an
  // empty list is undefined.
  ASSERT_EQ(table.problems.size(), qz::kMaxErrors + 1);
  EXPECT_NE(table.problems.back().message.find("stopped after 100 errors"), std::string::npos);
}

// A form carried by theta_old = A theta_new + B, computed here: a / A, A b + B for every b-type
// value (b of a dichotomous item, the steps of a polytomous one, whose b is unused), c kept.
std::vector<qz::Item> Carried(std::vector<qz::Item> items, double A, double B) {
  // The parameter is a copy, so the caller's items stay as read and can be compared or written
  // again. With A = 2 and B = 1, a = 1.2 and b = 0.5 become 0.6 and 2, and a (theta - b) keeps its
  // value on the new scale.
  for (qz::Item& item : items) {
    item.a /= A;
    // A polytomous item keeps b = 0, the value the reader gives it. Shifting it would leave b = B
    // here, and the exact comparison after the round trip would fail.
    if (item.steps.empty()) item.b = A * item.b + B;
    for (double& step : item.steps) step = A * step + B;
  }
  return items;
}

// The cells of one written line, split at `separator` (no quoted separators in these fixtures).
std::vector<std::string> Cells(const std::string& line, char separator = '\t') {
  // Starting with one empty cell means n separators always give n + 1 cells, so empty cells at the
  // end of a line are kept and the fixed indices below stay valid.
  std::vector<std::string> cells(1);
  for (char c : line) {
    if (c == separator) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

// The model is left out because a carried 1PL item properly comes back as 2PL; the tests check
// models themselves where they matter. A failed size check returns from this helper only, not from
// the test that called it.
void ExpectSameItems(const std::vector<qz::Item>& got, const std::vector<qz::Item>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].a, want[i].a) << want[i].name;
    EXPECT_EQ(got[i].b, want[i].b) << want[i].name;
    EXPECT_EQ(got[i].c, want[i].c) << want[i].name;
    EXPECT_EQ(got[i].steps, want[i].steps) << want[i].name;
  }
}

void ExpectSameLayout(const qz::TableLayout& got, const qz::TableLayout& want) {
  EXPECT_EQ(got.separator, want.separator);
  ASSERT_EQ(got.columns.size(), want.columns.size());
  for (std::size_t i = 0; i < got.columns.size(); ++i) {
    EXPECT_EQ(got.columns[i].header, want.columns[i].header);
    EXPECT_EQ(got.columns[i].use, want.columns[i].use);
    // step tells the b1, b2, ... columns apart, which use alone does not show.
    EXPECT_EQ(got.columns[i].step, want.columns[i].step);
  }
}

TEST(ItemTable, ACarriedFormWritesAndReadsBackToTheSameDoubles) {
  const std::string text = std::string("Item\tModel\tA\tB\tB1\tB2\tG\tnote\n") +
                           "\"M, 1\"\t3PL\t1.2\t-0.8\t\t\t0.2\tkeep\n"
                           "M2\t2PL\t0.95\t0.1\t\t\t\t\n"
                           "M3\tGRM\t1.4\t\t-0.65\t0.9\t\t\n"
                           "M4\tGPCM\t0.8\t\t1.3\t-0.2\t\t\n";
  const ItemTable table = qz::ReadItemTableText(text, "new.tsv");
  ASSERT_TRUE(table.ok) << AllProblems(table);
  // Neither 1/3 nor this B has a short exact decimal, so the carried values generally need up to
  // 17 significant digits. A writer that rounded to fewer would fail the exact comparison below.
  const double A = 1.0 / 3.0;
  const double B = -0.4142135623730951;
  const std::vector<qz::Item> carried = Carried(table.items, A, B);
  const qz::WrittenTable written = qz::WriteItemTable(carried, table.layout);
  ASSERT_TRUE(written.ok) << written.error;
  // Headers are written as they were read, with their case, the G for c and the ignored note
  // column, so that the output lines up with the user's own table.
  EXPECT_EQ(qztest::SplitLines(written.text)[0], "Item\tModel\tA\tB\tB1\tB2\tG\tnote");
  const ItemTable again = qz::ReadItemTableText(written.text, "out.tsv");
  ASSERT_TRUE(again.ok) << AllProblems(again);
  ExpectSameItems(again.items, carried);
  ExpectSameLayout(again.layout, table.layout);
  EXPECT_EQ(again.items[2].model, ItemModel::grm);
  EXPECT_EQ(again.items[3].model, ItemModel::gpcm);
  // Cells of parameters a model does not have are empty, as are ignored columns.
  const std::vector<std::string> lines = qztest::SplitLines(written.text);
  ASSERT_EQ(lines.size(), 5u);
  const std::vector<std::string> m1 = Cells(lines[1]);
  const std::vector<std::string> m2 = Cells(lines[2]);
  const std::vector<std::string> m3 = Cells(lines[3]);
  ASSERT_EQ(m1.size(), 8u);
  ASSERT_EQ(m2.size(), 8u);
  ASSERT_EQ(m3.size(), 8u);
  EXPECT_EQ(m1[0], "M, 1");  // no quotes: a comma is no separator here
  EXPECT_EQ(m1[7], "");
  // Joining the cells tests several at once: the sum is empty only if all of them are. For this
  // 2PL item that means b1, b2 and G, so its c of 0 is written as an empty cell.
  EXPECT_EQ(m2[4] + m2[5] + m2[6], "");
  EXPECT_EQ(m3[3] + m3[6], "");
  EXPECT_EQ(m3[1], "GRM");
}

TEST(ItemTable, APackageTableWritesBackInItsOwnColumns) {
  const qz::ModelMap map = qz::ReadModelMapText("item,model\nG1,GRM\n", "map.csv");
  qz::ItemTableOptions options;
  options.modelMap = &map;
  const ItemTable table = qz::ReadItemTableText(kPackageTable, "fit.csv", options);
  ASSERT_TRUE(table.ok) << AllProblems(table);
  const std::vector<qz::Item> carried = Carried(table.items, 1.1, 0.3);
  const qz::WrittenTable written = qz::WriteItemTable(carried, table.layout);
  ASSERT_TRUE(written.ok) << written.error;
  const std::vector<std::string> lines = qztest::SplitLines(written.text);
  // The input quoted its headers, the output quotes only where it must. The leading comma is the
  // empty header of the name column.
  EXPECT_EQ(lines[0], ",a,b,g,u,b1,b2,b3");
  // u is 1 for a dichotomous item, empty with g and b for a polytomous one.
  EXPECT_EQ(Cells(lines[1], ',')[4], "1");
  const std::vector<std::string> graded = Cells(lines[3], ',');
  EXPECT_EQ(graded[2] + graded[3] + graded[4], "");
  // The layout has no model column, so the written table cannot say that G1 is GRM. The same map
  // has to be passed again, or this read would fail as the plain read of this table does.
  const ItemTable again = qz::ReadItemTableText(written.text, "out.csv", options);
  ASSERT_TRUE(again.ok) << AllProblems(again);
  ExpectSameItems(again.items, carried);
  ExpectSameLayout(again.layout, table.layout);
}

// Carrying with A = 1.25 turns a = 1 into 0.8. 1PL and PCM fix a = 1 and the reader rejects any
// other value for them, so the writer has to name the models 2PL and GPCM for the file to be
// readable.
TEST(ItemTable, ACarriedRaschTypeItemIsWrittenWithAFreeSlope) {
  const ItemTable table =
      qz::ReadItemTableText("item,model,a,b,b1,b2\nR,1PL,,0.5,,\nP,PCM,1,,-0.5,0.5\n", "t.csv");
  ASSERT_TRUE(table.ok) << AllProblems(table);
  const std::vector<qz::Item> carried = Carried(table.items, 1.25, 0.5);
  const qz::WrittenTable written = qz::WriteItemTable(carried, table.layout);
  ASSERT_TRUE(written.ok) << written.error;
  const ItemTable again = qz::ReadItemTableText(written.text, "out.csv");
  ASSERT_TRUE(again.ok) << AllProblems(again);
  EXPECT_EQ(again.items[0].model, ItemModel::twoPL);
  EXPECT_EQ(again.items[1].model, ItemModel::gpcm);
  EXPECT_EQ(again.items[0].a, 0.8);
  ExpectSameItems(again.items, carried);
  // Not carried (a = 1), they keep their models.
  const ItemTable same =
      qz::ReadItemTableText(qz::WriteItemTable(table.items, table.layout).text, "out.csv");
  // The change of model depends on the value of a and not on the fact of writing: with a still 1
  // the narrower names remain valid and are kept.
  ASSERT_TRUE(same.ok) << AllProblems(same);
  EXPECT_EQ(same.items[0].model, ItemModel::onePL);
  EXPECT_EQ(same.items[1].model, ItemModel::pcm);
}

TEST(ItemTable, TheWriterRefusesAnItemItsColumnsCannotHold) {
  // Without an a column a 1PL item reads with a = 1. Carrying it with A = 2 makes a = 0.5, which
  // this layout has no place for.
  const ItemTable noSlope = qz::ReadItemTableText("item,model,b\nR,1PL,0.5\n", "t.csv");
  ASSERT_TRUE(noSlope.ok) << AllProblems(noSlope);
  const qz::WrittenTable slope =
      qz::WriteItemTable(Carried(noSlope.items, 2.0, 0.0), noSlope.layout);
  EXPECT_FALSE(slope.ok);
  // A refusal leaves no partial text that could be saved as if it were a complete table.
  EXPECT_TRUE(slope.text.empty());
  EXPECT_NE(slope.error.find("item 'R' needs a column 'a'"), std::string::npos) << slope.error;

  const ItemTable twoSteps = qz::ReadItemTableText("item,model,a,b1,b2\nG,GRM,1,0,1\n", "t.csv");
  ASSERT_TRUE(twoSteps.ok);
  // Three steps need b1 to b3, but the layout ends at b2. Dropping the last step would turn a
  // four-category item into one of three, so the writer refuses and names the column it lacks.
  qz::Item wide("W", 1.0, 0.0, 0.0, ItemModel::gpcm, {0.1, 0.2, 0.3});
  const qz::WrittenTable steps = qz::WriteItemTable({wide}, twoSteps.layout);
  EXPECT_FALSE(steps.ok);
  EXPECT_NE(steps.error.find("'b3'"), std::string::npos) << steps.error;
}

}  // namespace
