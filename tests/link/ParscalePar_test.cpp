// Tests of the PARSCALE .PAR reader: the invented example (and the sign of its graded thresholds),
// a file written from known items in the program's columns and read back, block counts wrapped
// over lines, touching columns, CRLF, and every refusal with its line.
#include "link/input/formats/ParscalePar.h"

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
using qztest::LinesOf;
using qztest::ParscaleBlock;
using qztest::Printed;
using qztest::TextOf;
using qztest::WithCrLf;

// Half a unit in the last place of F10.5, for a value read as printed; a threshold is the
// difference of two printed values. Each with room for the binary rounding of a decimal tie.
constexpr double kPrinted = 0.5e-5 + 1e-12;
constexpr double kPrintedDifference = 1e-5 + 1e-12;

// Lines 1-15: titles, header, counts, GROUP, BLK1 item 6 (categories 7-8), BLK2 item 9
// (categories 10-11), BLK3 items 12-13 (categories 14-15).
const char kExample[] =
    "INVENTED EXAMPLE - NOT REAL PARSCALE OUTPUT\n"
    "Model: 3PL & GRM\n"
    "SEPARATE    3    4    3    0    1\n"
    "    1    1    2\n"
    "GROUP 01\n"
    "BLK1        20001   0.95000   0.06000  -0.30000   0.08000   0.18000   0.03000\n"
    "   0.00000   0.00000\n"
    "   0.00000   0.00000\n"
    "BLK2        20002   1.30000   0.07000   0.55000   0.05000   0.21000   0.02000\n"
    "   0.00000   0.00000\n"
    "   0.00000   0.00000\n"
    "BLK3        40003   1.10000   0.03000   0.20000   0.03000   0.00000   0.00000\n"
    "BLK3        40004   0.80000   0.02000  -0.40000   0.04000   0.00000   0.00000\n"
    "   0.90000   0.10000  -1.00000   0.00000\n"
    "   0.03000   0.02000   0.03000   0.00000\n";

// The example with its line `line` (from 1) replaced by `replacement`.
std::string Replaced(int line, const std::string& replacement) {
  std::vector<std::string> lines = LinesOf(kExample);
  lines[static_cast<std::size_t>(line - 1)] = replacement;
  return TextOf(lines);
}

// The example with columns `first`..`last` of its line `line` overwritten by `value`,
// right-justified.
std::string WithField(int line, std::size_t first, std::size_t last, const std::string& value) {
  std::string text = LinesOf(kExample)[static_cast<std::size_t>(line - 1)];
  const std::size_t width = last - first + 1;
  text.replace(first - 1, width, std::string(width - value.size(), ' ') + value);
  return Replaced(line, text);
}

// The example without its line `line`.
std::string Without(int line) {
  std::vector<std::string> lines = LinesOf(kExample);
  lines.erase(lines.begin() + (line - 1));
  return TextOf(lines);
}

TEST(ParscalePar, InventedExample) {
  for (const std::string& text : {std::string(kExample), WithCrLf(kExample)}) {
    const SourceForm form = qz::ReadParscaleParText(text, "example.par");
    ASSERT_TRUE(form.ok) << AllProblems(form);
    EXPECT_TRUE(form.problems.empty()) << AllProblems(form);
    EXPECT_EQ(form.file, "example.par");
    ASSERT_EQ(form.items.size(), 4u);
    ASSERT_EQ(form.lines, (std::vector<std::int32_t>{6, 9, 12, 13}));
    ASSERT_EQ(form.origins, (std::vector<ModelOrigin>{ModelOrigin::inferred, ModelOrigin::inferred,
                                                      ModelOrigin::file, ModelOrigin::file}));
    const qz::Item& first = form.items[0];
    EXPECT_EQ(first.name, "0001");
    EXPECT_EQ(first.model, ItemModel::threePL);
    EXPECT_DOUBLE_EQ(first.a, 0.95);
    EXPECT_DOUBLE_EQ(first.b, -0.30);
    EXPECT_DOUBLE_EQ(first.c, 0.18);
    EXPECT_TRUE(first.steps.empty());
    EXPECT_EQ(form.items[1].name, "0002");
    EXPECT_EQ(form.items[1].model, ItemModel::threePL);
    EXPECT_DOUBLE_EQ(form.items[1].b, 0.55);
    EXPECT_DOUBLE_EQ(form.items[1].c, 0.21);
    // Thresholds are location minus category value: 0.20 - (0.9, 0.1, -1.0) for 0003 and
    // -0.40 - (0.9, 0.1, -1.0) for 0004. Adding them would give (1.1, 0.3, -0.8), decreasing.
    const qz::Item& graded = form.items[2];
    EXPECT_EQ(graded.name, "0003");
    EXPECT_EQ(graded.model, ItemModel::grm);
    EXPECT_DOUBLE_EQ(graded.a, 1.10);
    ASSERT_EQ(graded.steps.size(), 3u);
    EXPECT_NEAR(graded.steps[0], -0.70, 1e-12);
    EXPECT_NEAR(graded.steps[1], 0.10, 1e-12);
    EXPECT_NEAR(graded.steps[2], 1.20, 1e-12);
    EXPECT_LT(graded.steps[0], graded.steps[1]);
    EXPECT_LT(graded.steps[1], graded.steps[2]);
    EXPECT_EQ(graded.b, 0.0);
    EXPECT_EQ(graded.c, 0.0);
    const qz::Item& shared = form.items[3];
    EXPECT_EQ(shared.name, "0004");
    EXPECT_DOUBLE_EQ(shared.a, 0.80);
    ASSERT_EQ(shared.steps.size(), 3u);
    EXPECT_NEAR(shared.steps[0], -1.30, 1e-12);
    EXPECT_NEAR(shared.steps[1], -0.50, 1e-12);
    EXPECT_NEAR(shared.steps[2], 0.60, 1e-12);
  }
}

// Checks every item of `form` against the items of `blocks` written on `lines`.
void ExpectItems(const SourceForm& form, const std::vector<ParscaleBlock>& blocks,
                 const std::vector<std::int32_t>& lines) {
  std::size_t i = 0;
  for (const ParscaleBlock& block : blocks) {
    for (const Item& known : block.items) {
      SCOPED_TRACE(known.name);
      ASSERT_LT(i, form.items.size());
      const qz::Item& item = form.items[i];
      EXPECT_EQ(item.name, known.name);
      EXPECT_NEAR(item.a, known.a, kPrinted);
      EXPECT_EQ(form.lines[i], lines[i]);
      if (known.steps.empty()) {
        EXPECT_EQ(item.model, known.c == 0.0 ? ItemModel::twoPL : ItemModel::threePL);
        EXPECT_EQ(form.origins[i], ModelOrigin::inferred);
        EXPECT_NEAR(item.b, known.b, kPrinted);
        EXPECT_NEAR(item.c, known.c, kPrinted);
        EXPECT_TRUE(item.steps.empty());
      } else {
        EXPECT_EQ(item.model, ItemModel::grm);
        EXPECT_EQ(form.origins[i], ModelOrigin::file);
        ASSERT_EQ(item.steps.size(), known.steps.size());
        for (std::size_t k = 0; k < known.steps.size(); ++k) {
          EXPECT_NEAR(item.steps[k], known.steps[k], kPrintedDifference) << "b" << k + 1;
        }
      }
      ++i;
    }
  }
  EXPECT_EQ(i, form.items.size());
}

// Dichotomous blocks and graded blocks of one to three items whose thresholds differ by a shift.
std::vector<ParscaleBlock> KnownBlocks() {
  const ItemModel grm = ItemModel::grm;
  return {
      {"DICH3PL", {{"0001", 0.953214, -0.312345, 0.187654}}},
      {"DICH2PL", {{"0002", 1.3, 0.55, 0.0}, {"0003", 0.702468, -1.234567, 0.0}}},
      {"GRM5",
       {{"0004", 1.123456, 0, 0, grm, {-1.61234, -0.45678, 0.30123, 1.35797}},
        {"I 05", 0.812347, 0, 0, grm, {-0.91234, 0.24322, 1.00123, 2.05797}}}},
      {"GRM3", {{"0006", 1.7, 0, 0, grm, {-0.25, 0.8}}}},
      {"GRM4",
       {{"0007", 0.66, 0, 0, grm, {-2.1, -0.2, 0.9}},
        {"0008", 1.05, 0, 0, grm, {-2.45, -0.55, 0.55}},
        {"0009", 2.4321, 0, 0, grm, {-1.0, 0.9, 2.0}}}},
      {"DICH3PL", {{"0010", 0.5, 2.718282, 0.25}}},
  };
}

// Several blocks, K up to 5, written with both graded codes and CRLF, read back within the
// printed precision.
TEST(ParscalePar, KnownItemsWrittenAndReadBack) {
  const std::vector<ParscaleBlock> blocks = KnownBlocks();
  for (int code : {3, 1}) {
    std::vector<std::int32_t> lines;
    const std::string text = qztest::ParscaleFile(blocks, code, {}, lines);
    for (const std::string& file : {text, WithCrLf(text)}) {
      SCOPED_TRACE(code);
      const SourceForm form = qz::ReadParscaleParText(file, "known.par");
      ASSERT_TRUE(form.ok) << AllProblems(form);
      ExpectItems(form, blocks, lines);
    }
  }
}

// 35 blocks: the counts take a line of 30 and a line of 5, with blank lines (or blanks) between
// them or none; the 31st and the last block have more than one item, so a misread count shifts
// every item after.
TEST(ParscalePar, BlockCountsWrappedOverLines) {
  std::vector<ParscaleBlock> blocks;
  int number = 0;
  for (int b = 0; b < 35; ++b) {
    const int items = b == 30 ? 2 : b == 34 ? 3 : 1;
    ParscaleBlock block{Printed("B%.0f", b + 1.0), {}};
    for (int i = 0; i < items; ++i) {
      ++number;
      block.items.push_back(
          {Printed("%04.0f", number), 0.5 + 0.01 * number, -1.0 + 0.05 * number, 0.0});
    }
    blocks.push_back(block);
  }
  const std::vector<std::string> separators[] = {{}, {""}, {" ", std::string(80, ' ')}};
  for (const std::vector<std::string>& separator : separators) {
    std::vector<std::int32_t> lines;
    const std::string text = qztest::ParscaleFile(blocks, 3, separator, lines);
    const std::vector<std::string> written = LinesOf(text);
    ASSERT_EQ(written[3].size(), 150u);  // 30 counts of 5 columns
    const SourceForm form = qz::ReadParscaleParText(text, "wrapped.par");
    ASSERT_TRUE(form.ok) << AllProblems(form);
    ASSERT_EQ(form.items.size(), 38u);
    ExpectItems(form, blocks, lines);
  }
}

// The item name runs into the category count, and an 8-character block name into a two-digit
// count: `ABCDEFGH   120042` is block ABCDEFGH, K = 12, item 0042.
TEST(ParscalePar, TouchingColumns) {
  std::vector<double> thresholds;
  for (int k = 0; k < 11; ++k) thresholds.push_back(-2.2 + 0.4 * k + 0.001 * k * k);
  const std::vector<ParscaleBlock> blocks = {
      {"ABCDEFGH", {{"0042", 0.91, 0, 0, ItemModel::grm, thresholds}}},
      {"FREEDC", {{"0001", 1.2, -0.5, 0.0}}}};
  std::vector<std::int32_t> lines;
  const std::string text = qztest::ParscaleFile(blocks, 3, {}, lines);
  ASSERT_EQ(LinesOf(text)[5].substr(0, 17), "ABCDEFGH   120042");
  ASSERT_EQ(LinesOf(text)[8].substr(0, 17), "FREEDC      20001");
  const SourceForm form = qz::ReadParscaleParText(text, "touch.par");
  ASSERT_TRUE(form.ok) << AllProblems(form);
  ExpectItems(form, blocks, lines);
}

// The dichotomous blocks of a partial-credit file read as under a graded code.
TEST(ParscalePar, PartialCreditCodeStillReadsDichotomousBlocks) {
  std::vector<std::string> lines = LinesOf(kExample);
  lines.resize(11);
  lines[2] = "SEPARATE    2    2    5    0    1";
  lines[3] = "    1    1";
  const SourceForm form = qz::ReadParscaleParText(TextOf(lines), "dich.par");
  ASSERT_TRUE(form.ok) << AllProblems(form);
  ASSERT_EQ(form.items.size(), 2u);
  EXPECT_EQ(form.items[1].name, "0002");
  EXPECT_DOUBLE_EQ(form.items[1].a, 1.30);
}

// Decreasing thresholds are read as they are: the range check after the reader reports them
// with the item and line.
TEST(ParscalePar, ThresholdOrderIsLeftToTheRangeCheck) {
  const SourceForm form =
      qz::ReadParscaleParText(Replaced(14, "  -1.00000   0.10000   0.90000   0.00000"), "rev.par");
  ASSERT_TRUE(form.ok) << AllProblems(form);
  ASSERT_EQ(form.items[2].steps.size(), 3u);
  EXPECT_NEAR(form.items[2].steps[0], 1.20, 1e-12);
  EXPECT_NEAR(form.items[2].steps[2], -0.70, 1e-12);
}

TEST(ParscalePar, RefusalsNameTheItemAndLine) {
  const std::string example = kExample;
  const std::string blk1 = LinesOf(kExample)[5];
  struct Case {
    std::string text;
    std::int32_t line;
    const char* phrase;
  };
  const Case cases[] = {
      // Block counts.
      {Replaced(4, "    1    1    3"), 4, "the block counts sum to 5 items, line 3 gives 4"},
      {Replaced(4, "    1    1"), 5,
       "the GROUP line comes before the item counts of all 3 blocks of line 3 (2 read)"},
      {Replaced(4, "    1    1    1    1"), 4,
       "the count of block 4 (columns 16-20) is one more than the 3 blocks of line 3"},
      {Replaced(4, "    1    x    2"), 4,
       "the count of block 2 (columns 6-10) 'x' is not a whole number"},
      {Replaced(4, "    1         2"), 4, "the count of block 2 (columns 6-10) is blank"},
      {Replaced(4, "    0    2    2"), 4, "is 0: a block has at least one item"},
      {Without(5), 5, "the line after the block counts is 'BLK1"},
      {"T\n\nSEPARATE    3    4    3    0    1\n    1\n", 0,
       "the file ends before the item counts of all 3 blocks of line 3 (1 read)"},
      // Line 3.
      {Replaced(3, "SEPARATE"), 3, "the number of blocks field (columns 9-13) is blank"},
      {Replaced(3, "SEPARATE    3    4  3.0    0    1"), 3,
       "the model code field (columns 19-23) '3.0' is not a whole number"},
      {"T\n\n", 0, "the file ends before line 3"},
      // Partial-credit codes.
      {Replaced(3, "SEPARATE    3    4    5    0    1"), 12,
       "block 'BLK3', items '0003' to '0004': model code 5 is a partial-credit model, and the "
       "sign of PARSCALE's partial-credit category parameters is not settled"},
      {Replaced(3, "SEPARATE    3    4    7    0    1"), 12, "model code 7 is a partial-credit"},
      // Several groups.
      {example + "GROUP 02\n" + blk1 + "\n", 16, "a second GROUP line: files of several groups"},
      {Replaced(13, "GROUP 02"), 13, "a second GROUP line"},
      // Item lines.
      {Replaced(9, LinesOf(kExample)[8].substr(0, 50)), 9,
       "item '0002': the item line is 50 characters long: an item line reaches column 67"},
      {Replaced(9, ""), 9, "a blank line where an item line belongs"},
      {WithField(12, 18, 27, "abc"), 12,
       "item '0003': the slope field (columns 18-27) 'abc' is not a number"},
      {WithField(6, 38, 47, "**********"), 6,
       "item '0001': the location field (columns 38-47) '**********' is not a number"},
      {WithField(9, 58, 67, ""), 9, "item '0002': the guessing field (columns 58-67) is empty"},
      {WithField(6, 9, 13, "x"), 6,
       "item '0001': the category count field (columns 9-13) 'x' is not a whole number"},
      {WithField(6, 9, 13, "1"), 6, "is 1: an item has at least 2 categories"},
      {WithField(6, 14, 17, ""), 6, "columns 14-17 hold no item name"},
      {WithField(13, 9, 13, "3"), 13,
       "item '0004': it has 3 categories, the block's first item (line 12) 4"},
      {WithField(13, 1, 8, "BLK4    "), 13,
       "item '0004': its block name 'BLK4' is not the name 'BLK3' of the block's first item"},
      {WithField(12, 58, 67, "0.20000"), 12,
       "item '0003': the guessing field (columns 58-67) is not 0 on an item of 4 categories"},
      // Category lines.
      {Replaced(14, "   0.90000   0.10000  -1.00000"), 14,
       "block 'BLK3': the category line holds 3 fields of 10 columns, the block's items have 4 "
       "categories"},
      {Replaced(7, "   0.00000   0.00000   0.00000"), 7,
       "block 'BLK1': the category line holds 3 fields"},
      {WithField(14, 11, 20, "*****"), 14,
       "block 'BLK3': the category value 2 (columns 11-20) '*****' is not a number"},
      // The end of the file.
      {Without(15), 0, "the file ends within block 3 of 3, which needs 2 item lines"},
      {example + "\n" + blk1 + "\n", 17, "the line follows the last block's category lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    qztest::ExpectRefused(qz::ReadParscaleParText(c.text, "bad.par"), c.line, c.phrase);
  }
}

// The model codes other than 1, 3, 5 and 7 refuse the whole file on line 3.
TEST(ParscalePar, OtherModelCodesAreRefused) {
  for (const char* code : {"2", "4", "6", "8", "0", "9", "-1"}) {
    SCOPED_TRACE(code);
    const SourceForm form = qz::ReadParscaleParText(WithField(3, 19, 23, code), "code.par");
    EXPECT_FALSE(form.ok);
    ASSERT_EQ(form.problems.size(), 1u) << AllProblems(form);
    EXPECT_EQ(form.problems[0].line, 3);
    EXPECT_NE(
        form.problems[0].message.find(std::string("the model code field (columns 19-23) is ") +
                                      code + ", a code whose meaning is not settled"),
        std::string::npos)
        << AllProblems(form);
  }
}

// An item line in error does not stop the reading: every block's errors are reported.
TEST(ParscalePar, ErrorsOfSeveralBlocksAreAllReported) {
  std::vector<std::string> lines = LinesOf(WithField(6, 18, 27, "*****"));
  lines[12].replace(37, 10, "     -----");
  const SourceForm form = qz::ReadParscaleParText(TextOf(lines), "two.par");
  ASSERT_EQ(form.problems.size(), 2u) << AllProblems(form);
  EXPECT_EQ(form.problems[0].line, 6);
  EXPECT_EQ(form.problems[1].line, 13);
  EXPECT_NE(form.problems[1].message.find("item '0004': the location field"), std::string::npos);
}

}  // namespace
