// Tests of the BILOG-MG .PAR reader: the invented four-item example, a file written from a known
// item list in the program's own columns and read back, the title lines, names with blanks, CRLF,
// and every refusal with its line.
#include "link/input/formats/BilogPar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramFiles.h"
#include "link/input/CsvRecords.h"

namespace {

using qz::Item;
using qz::ItemModel;
using qz::ModelOrigin;
using qz::SourceForm;
using qztest::AllProblems;
using qztest::BilogFile;
using qztest::BilogItemLine;
using qztest::WithCrLf;

// Half a unit in the last place of F10.5, with room for the binary rounding of a decimal tie.
constexpr double kPrinted = 0.5e-5 + 1e-12;

const char kExampleItems[] =
    "ITEM01  TEST0001   0.34000   0.04100   0.85000   0.05200  -0.40000   0.06100   0.64765   "
    "0.03100   0.18000   0.02100   0.00000   0.00000             110\n"
    "ITEM02  TEST0001  -0.42000   0.05000   1.20000   0.06000   0.35000   0.04500   0.76822   "
    "0.03500   0.22000   0.02500   0.00000   0.00000             210\n"
    "ITEM03  TEST0001  -0.66000   0.03300   0.60000   0.07100   1.10000   0.12000   0.51450   "
    "0.02000   0.15000   0.03000   0.00000   0.00000             310\n"
    "ITEM04  TEST0001   1.81250   0.06200   1.45000   0.08000  -1.25000   0.05500   0.82321   "
    "0.04000   0.10000   0.01500   0.00000   0.00000             410\n";

// The invented example with `title2` as its second line.
std::string Example(const std::string& title2) {
  return "INVENTED EXAMPLE - NOT REAL BILOG-MG OUTPUT\n" + title2 + "\n   1   4\n   4\n" +
         kExampleItems;
}

TEST(BilogPar, InventedExample) {
  const SourceForm form = qz::ReadBilogParText(Example(""), "example.par");
  ASSERT_TRUE(form.ok) << AllProblems(form);
  EXPECT_EQ(form.file, "example.par");
  EXPECT_TRUE(form.problems.empty()) << AllProblems(form);
  const Item expected[] = {{"ITEM01", 0.85, -0.40, 0.18},
                           {"ITEM02", 1.20, 0.35, 0.22},
                           {"ITEM03", 0.60, 1.10, 0.15},
                           {"ITEM04", 1.45, -1.25, 0.10}};
  ASSERT_EQ(form.items.size(), 4u);
  ASSERT_EQ(form.lines.size(), 4u);
  ASSERT_EQ(form.origins.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(form.items[i].name, expected[i].name);
    EXPECT_DOUBLE_EQ(form.items[i].a, expected[i].a);
    EXPECT_DOUBLE_EQ(form.items[i].b, expected[i].b);
    EXPECT_DOUBLE_EQ(form.items[i].c, expected[i].c);
    EXPECT_EQ(form.items[i].model, ItemModel::threePL);
    EXPECT_TRUE(form.items[i].steps.empty());
    EXPECT_EQ(form.origins[i], ModelOrigin::inferred);
    EXPECT_EQ(form.lines[i], static_cast<std::int32_t>(i + 5));
  }
}

// The title lines are skipped whatever they hold: empty, blank (80 spaces, as the program writes
// an empty title) or text; CRLF line ends and blank lines after the items read the same.
TEST(BilogPar, TitleLinesAndLineEnds) {
  const std::string variants[] = {
      Example(""),
      Example(std::string(80, ' ')),
      Example("SECOND TITLE LINE"),
      "\n\n   1   4\n   4\n" + std::string(kExampleItems),
      WithCrLf(Example(std::string(80, ' '))),
      Example("") + "\n" + std::string(80, ' ') + "\n\n",
      WithCrLf(Example("")) + "\r\n\r\n",
  };
  for (const std::string& text : variants) {
    SCOPED_TRACE(text.substr(0, 60));
    const SourceForm form = qz::ReadBilogParText(text, "t.par");
    ASSERT_TRUE(form.ok) << AllProblems(form);
    ASSERT_EQ(form.items.size(), 4u);
    EXPECT_EQ(form.items[0].name, "ITEM01");
    EXPECT_EQ(form.items[3].name, "ITEM04");
    EXPECT_DOUBLE_EQ(form.items[3].a, 1.45);
    EXPECT_DOUBLE_EQ(form.items[3].c, 0.10);
    EXPECT_EQ(form.lines[3], 8);
  }
}

// A file written from known items in the program's columns reads back every a, b and c within the
// printed precision; names keep their inner blanks and touch the subtest name at column 9; c = 0
// items are 2PL.
TEST(BilogPar, KnownItemsWrittenAndReadBack) {
  const std::vector<Item> known = {
      {"ITEM01", 0.85, -0.40, 0.18},       {"Q 2", 1.234567, 0.3456789, 0.0},
      {"MATH 3 B", 0.62, 2.71828, 0.2513}, {"ABCDEFGH", 2.3456, -3.98765, 0.0},
      {"  X9", 0.43219, 12.345678, 0.05},  {"LAST", 1.0, 0.0, 0.333333},
  };
  const char* const names[] = {"ITEM01", "Q 2", "MATH 3 B", "ABCDEFGH", "X9", "LAST"};
  const std::string text = BilogFile(known);
  // The fixture: every item line is as long as the program writes it.
  for (std::size_t i = 0; i < known.size(); ++i) {
    ASSERT_EQ(BilogItemLine(known[i], 1).size(), qztest::kBilogLineLength);
  }
  for (const std::string& file : {text, WithCrLf(text)}) {
    const SourceForm form = qz::ReadBilogParText(file, "known.par");
    ASSERT_TRUE(form.ok) << AllProblems(form);
    ASSERT_EQ(form.items.size(), known.size());
    for (std::size_t i = 0; i < known.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const qz::Item& item = form.items[i];
      EXPECT_EQ(item.name, names[i]);
      EXPECT_NEAR(item.a, known[i].a, kPrinted);
      EXPECT_NEAR(item.b, known[i].b, kPrinted);
      EXPECT_NEAR(item.c, known[i].c, kPrinted);
      EXPECT_EQ(item.model, known[i].c == 0.0 ? ItemModel::twoPL : ItemModel::threePL);
      EXPECT_EQ(form.origins[i], ModelOrigin::inferred);
      EXPECT_EQ(form.lines[i], static_cast<std::int32_t>(i + 5));
    }
  }
}

// A line may end after the lower asymptote (column 106): the rest is not read.
TEST(BilogPar, ItemLineMayEndAtTheLowerAsymptote) {
  const std::string full = BilogItemLine({"CUT", 0.9, 0.25, 0.125}, 1);
  const SourceForm form =
      qz::ReadBilogParText("T\n\n   1   1\n   1\n" + full.substr(0, 106) + "\n", "cut.par");
  ASSERT_TRUE(form.ok) << AllProblems(form);
  EXPECT_EQ(form.items[0].name, "CUT");
  EXPECT_DOUBLE_EQ(form.items[0].c, 0.125);
}

// `text` with its line `line` (from 1) replaced by `replacement`.
std::string Replaced(const std::string& text, int line, const std::string& replacement) {
  std::string out;
  int number = 1;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out += number == line ? replacement : text.substr(start, end - start);
    out += '\n';
    ++number;
    start = end + 1;
  }
  return out;
}

// Field `first`..`last` (columns from 1) of example line `line` overwritten by `value`,
// right-justified.
std::string WithField(int line, std::size_t first, std::size_t last, const std::string& value) {
  const std::string text = Example("");
  std::size_t start = 0;
  for (int number = 1; number < line; ++number) start = text.find('\n', start) + 1;
  std::string lineText = text.substr(start, text.find('\n', start) - start);
  const std::size_t width = last - first + 1;
  lineText.replace(first - 1, width, std::string(width - value.size(), ' ') + value);
  return Replaced(text, line, lineText);
}

TEST(BilogPar, RefusalsNameTheItemAndLine) {
  const std::string example = Example("");
  const std::string item3 = BilogItemLine({"ITEM03", 0.6, 1.1, 0.15}, 3);
  struct Case {
    std::string text;
    std::int32_t line;
    const char* phrase;
  };
  const Case cases[] = {
      // An overflowed field of asterisks, in each field read.
      {WithField(7, 37, 46, "**********"), 7,
       "item 'ITEM03': the slope field (columns 37-46) '**********' is not a number"},
      {WithField(6, 57, 66, "*******"), 6,
       "item 'ITEM02': the threshold field (columns 57-66) '*******' is not a number"},
      {WithField(8, 97, 106, "1.2.3"), 8,
       "item 'ITEM04': the lower asymptote field (columns 97-106) '1.2.3' is not a number"},
      {WithField(5, 37, 46, ""), 5, "item 'ITEM01': the slope field (columns 37-46) is empty"},
      {WithField(5, 37, 46, "nan"), 5, "'nan' is not a finite number"},
      // A line that ends before column 106.
      {Replaced(example, 7, item3.substr(0, 105)), 7,
       "item 'ITEM03': the item line is 105 characters long: an item line reaches column 106"},
      {Replaced(example, 6, ""), 6, "a blank line among the item lines"},
      {Replaced(example, 6, std::string(8, ' ') + item3.substr(8)), 6,
       "columns 1-8 hold no item name"},
      // Several subtests.
      {Replaced(example, 3, "   2   4"), 3, "2 subtests: files of several subtests are not read"},
      // Counts the item lines do not match.
      {Replaced(Replaced(example, 3, "   1   5"), 4, "   5"), 3,
       "line 3 gives 5 items, the file has 4 item lines"},
      {Replaced(Replaced(example, 3, "   1   3"), 4, "   3"), 3,
       "line 3 gives 3 items, the file has 4 item lines"},
      {Replaced(example, 4, "   3"), 4, "the subtest has 3 items, line 3 gives 4"},
      {Replaced(example, 3, "1 4"), 3,
       "the number of subtests field (columns 1-4) '1 4' is not a whole number"},
      {Replaced(example, 3, "   1"), 3, "the number of items field (columns 5-8) is blank"},
      {Replaced(example, 3, "   0   4"), 3, "must be at least 1"},
      {"TITLE\n\n", 0, "ends before line 3"},
      {"TITLE\n\n   1   4\n", 0, "ends before line 4"},
      {"TITLE\n\n   1   4\n   4\n", 3, "line 3 gives 4 items, the file has 0 item lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    qztest::ExpectRefused(qz::ReadBilogParText(c.text, "bad.par"), c.line, c.phrase);
  }
}

// Every bad item line is reported, in line order, up to the limit of errors.
TEST(BilogPar, ReportsEveryBadLineUpToTheLimit) {
  const std::string twoBad = Replaced(WithField(8, 37, 46, "*****"), 6,
                                      BilogItemLine({"ITEM02", 1.2, 0.35, 0.22}, 2).substr(0, 90));
  const SourceForm some = qz::ReadBilogParText(twoBad, "bad.par");
  ASSERT_EQ(some.problems.size(), 2u) << AllProblems(some);
  EXPECT_EQ(some.problems[0].line, 6);
  EXPECT_EQ(some.problems[1].line, 8);

  const std::size_t lines = qz::kMaxErrors + 20;
  std::string text = "T\n\n   1" + std::to_string(lines) + "\n " + std::to_string(lines) + "\n";
  ASSERT_EQ(lines, 120u);  // the I4 counts above are written for three digits
  for (std::size_t i = 0; i < lines; ++i) text += "SHORT\n";
  const SourceForm many = qz::ReadBilogParText(text, "many.par");
  EXPECT_FALSE(many.ok);
  ASSERT_EQ(many.problems.size(), qz::kMaxErrors + 1);
  EXPECT_NE(many.problems.back().message.find("stopped after"), std::string::npos);
}

}  // namespace
