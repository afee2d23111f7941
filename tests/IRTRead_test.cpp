// Tests of the section readers: one item-parameter section and one ability section, each read
// from a stream standing just after its header line.
//
// Values are compared bit-exactly: the formatted input and the compiler both round the same
// decimal text to the nearest double.
#include "linking/IRTRead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// Returns the next line with its line end kept, or the marker "<end>" when nothing can be read, so
// one string comparison can check either the text that follows or that the stream is used up. A
// line longer than 1999 characters would come back in pieces.
std::string NextLine(std::FILE* file) {
  char buffer[2000];
  return std::fgets(buffer, sizeof buffer, file) != nullptr ? std::string(buffer) : "<end>";
}

// A section as the readers receive it: the stream just after the header line, which is in `line`.
class Section {
 public:
  // Joins header and rows into one stream and consumes the header with fgets, which leaves the
  // position at the first row. With `throughPipe` the same text arrives through a pipe, which
  // cannot seek. If no stream could be made, `file_` stays null and `line` stays empty, so a test
  // has to check file() before relying on it.
  Section(const std::string& header, const std::string& rest, bool throughPipe = false) {
    file_ = throughPipe ? qztest::PipeOf(header + rest) : qztest::StreamOf(header + rest);
    if (file_ != nullptr && std::fgets(line, sizeof line, file_) == nullptr) line[0] = '\0';
  }
  ~Section() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // The destructor closes the stream, so a copy would close it a second time.
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
  std::FILE* file() const { return file_; }

  // Public because the readers take it as their working buffer and overwrite it. It has the size
  // that is passed to them along with it.
  char line[kLineBufferSize] = {};

 private:
  std::FILE* file_ = nullptr;
};

// The line end belongs to the constant: without it the fgets in Section would swallow the first
// row together with the header.
const char kItemHeader[] = "$Item_Parameters\n";
const char kThetaHeader[] = "$Theta_Distribution\n";

// Copies the n values starting at `p`. Pointers do not convert to double, so the braces select the
// iterator-range constructor, not a two-element list. `p` must point to at least n values.
std::vector<double> Column(const double* p, std::int32_t n) { return {p, p + n}; }

// A row of `length` characters before its line end: `start` padded with blanks.
std::string RowOfLength(const std::string& start, std::size_t length) {
  // `length` must not be smaller than start.size(), because the unsigned subtraction would wrap to
  // a huge count. The line end is not counted: a length of 498 gives a line of 499 characters.
  return start + std::string(length - start.size(), ' ') + "\n";
}

// --- ReadItemParam ---------------------------------------------------------------------------

struct ItemTables {
  // A count can never be -7, so a reader that forgot to set n would show up in the tests.
  std::int32_t n = -7;
  ItemParamTable param = {nullptr, nullptr, nullptr};
  ItemName* names = nullptr;
  ItemTables() = default;
  ItemTables(const ItemTables&) = delete;
  ItemTables& operator=(const ItemTables&) = delete;
  // The three columns share one block that starts at param[0], so freeing param[1] or param[2] as
  // well would be an error. The names are a block of their own. After a failed read the pointers
  // are still null, which free accepts.
  ~ItemTables() {
    std::free(param[0]);
    std::free(names);
  }
  std::int16_t Read(Section& s) {
    return ReadItemParam(s.file(), n, param, names, s.line, kLineBufferSize);
  }
};

TEST(IRTRead, ReadItemParamFillsTheTableAndStopsAfterTheNextHeaderLine) {
  // The rows differ in separators, leading blanks, number notation (65E-2 is 0.65) and trailing
  // text, none of which may change what is read. A fourth well-formed row stands after the "$"
  // line, so a reader that ran past that line would give n = 4.
  Section s(kItemHeader,
            "M01  1.20  -0.80  0.20\n"
            "  M02\t0.95\t0.10\t0.18\n"
            "ABCDEFGH 1.4e0 65E-2 0.22 remark after the third number\n"
            "$Link_Item_Parameters  (old form)\n"
            "M01  1.10  -0.55  0.19\n");
  ItemTables t;
  // ASSERT and not EXPECT: after a failed read the tables are null, and the checks below would
  // read through them.
  ASSERT_EQ(t.Read(s), 0);
  ASSERT_EQ(t.n, 3);
  // One block: a at its start, b at offset n, c at offset 2n.
  EXPECT_EQ(t.param[1], t.param[0] + 3);
  EXPECT_EQ(t.param[2], t.param[0] + 6);
  EXPECT_EQ(Column(t.param[0], 3), (std::vector<double>{1.20, 0.95, 1.4}));
  EXPECT_EQ(Column(t.param[1], 3), (std::vector<double>{-0.80, 0.10, 0.65}));
  EXPECT_EQ(Column(t.param[2], 3), (std::vector<double>{0.20, 0.18, 0.22}));
  EXPECT_STREQ(t.names[0], "M01");
  EXPECT_STREQ(t.names[1], "M02");
  EXPECT_STREQ(t.names[2], "ABCDEFGH");
  // The header line that ended the section is in `line`, and the stream stands just after it.
  EXPECT_STREQ(s.line, "$Link_Item_Parameters  (old form)\n");
  EXPECT_EQ(NextLine(s.file()), "M01  1.10  -0.55  0.19\n");
}

TEST(IRTRead, ReadItemParamCutsALongNameAfterEightCharacters) {
  // The scan for a goes on right after the eighth character of the name.
  Section s(kItemHeader, "ITEM000012 1.0 0.5 0.2\n");
  ItemTables t;
  ASSERT_EQ(t.Read(s), 0);
  ASSERT_EQ(t.n, 1);
  EXPECT_STREQ(t.names[0], "ITEM0000");
  // After the name, "12 1.0 0.5 0.2" is left. So a becomes 12, the other numbers move one column
  // along, and 0.2 is left over as ignored text.
  EXPECT_EQ(t.param[0][0], 12.0);
  EXPECT_EQ(t.param[1][0], 1.0);
  EXPECT_EQ(t.param[2][0], 0.5);
}

TEST(IRTRead, ReadItemParamAtTheEndOfTheStreamKeepsTheLastRow) {
  struct Case {
    const char* name;
    std::string rows;
    const char* lastRow;
  };
  const std::vector<Case> cases = {
      {"last row with line end", "M01 1.5 0.25 0.125\nM02 2.5 -0.75 0.0625\n",
       "M02 2.5 -0.75 0.0625\n"},
      {"last row without line end", "M01 1.5 0.25 0.125\nM02 2.5 -0.75 0.0625",
       "M02 2.5 -0.75 0.0625"},
      {"carriage returns before the line ends", "M01 1.5 0.25 0.125\r\nM02 2.5 -0.75 0.0625\r\n",
       "M02 2.5 -0.75 0.0625\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Section s(kItemHeader, c.rows);
    ItemTables t;
    ASSERT_EQ(t.Read(s), 0);
    ASSERT_EQ(t.n, 2);
    EXPECT_EQ(Column(t.param[0], 2), (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(Column(t.param[1], 2), (std::vector<double>{0.25, -0.75}));
    EXPECT_EQ(Column(t.param[2], 2), (std::vector<double>{0.125, 0.0625}));
    // No header follows to replace it, so `line` must still hold the last row with exactly the
    // line end that row had, or none.
    EXPECT_STREQ(s.line, c.lastRow);
    EXPECT_EQ(NextLine(s.file()), "<end>");
  }
}

TEST(IRTRead, ReadItemParamAcceptsARowOf498Characters) {
  // 498 is the longest row accepted; the failure table below has the same row at 499. The next
  // line must still be recognised as a header, which shows that the long row was consumed whole.
  Section s(kItemHeader, RowOfLength("M01 1.5 0.25 0.125", 498) + "$Next\n");
  ItemTables t;
  ASSERT_EQ(t.Read(s), 0);
  ASSERT_EQ(t.n, 1);
  EXPECT_EQ(t.param[2][0], 0.125);
  EXPECT_STREQ(s.line, "$Next\n");
}

// On failure the reader returns -1 and the caller's pointers stay as they were, even when good
// rows came before the bad one. The value of n after a failure is not checked here.
TEST(IRTRead, ReadItemParamFailsLeavingItsTablesUntouched) {
  const std::string good = "M01 1.5 0.25 0.125\n";
  struct Case {
    const char* name;
    std::string rows;
    bool throughPipe;
  };
  // A header counts only with "$" as its first character, so " $Link_Item_Parameters" is a bad
  // row. Blank rows fail wherever they stand, even last. In the pipe case the rows themselves are
  // valid, so the failure can come only from the stream.
  const std::vector<Case> cases = {
      {"header is the last line", "", false},
      {"next header follows directly", "$Link_Item_Parameters\n" + good, false},
      {"two numbers", "M01 1.0 0.5\n", false},
      {"two numbers in a later row", good + "M02 1.0 0.5\n", false},
      {"two numbers in a last row without line end", good + "M02 1.0 0.5", false},
      {"a name only", good + "M02\n", false},
      {"text in place of a number", good + "M02 1.0 x 0.2\n", false},
      {"blank row inside", good + "\n" + good, false},
      {"blank row last", good + "\n", false},
      {"blank row then header", good + "\n$Link_Item_Parameters\n", false},
      {"row of blanks", good + "   \t\n", false},
      {"row beginning with a blank and a dollar", good + " $Link_Item_Parameters\n", false},
      {"row of 499 characters", RowOfLength("M01 1.5 0.25 0.125", 499), false},
      {"row of 1200 characters", good + RowOfLength("M02 1.5 0.25 0.125", 1200) + good, false},
      {"stream position cannot be saved", good + good, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Section s(kItemHeader, c.rows, c.throughPipe);
    ASSERT_NE(s.file(), nullptr);
    // Local arrays supply known, non-null addresses to compare with afterwards. ItemTables cannot
    // be used for this, since its destructor would pass these addresses to free. The arrays are
    // never filled, so only the pointers may be compared.
    double block[3];
    ItemName nameBlock[1];
    ItemParamTable param = {&block[0], &block[1], &block[2]};
    ItemName* names = nameBlock;
    std::int32_t n = 0;
    EXPECT_EQ(ReadItemParam(s.file(), n, param, names, s.line, kLineBufferSize), -1);
    EXPECT_EQ(param[0], &block[0]);
    EXPECT_EQ(param[1], &block[1]);
    EXPECT_EQ(param[2], &block[2]);
    EXPECT_EQ(names, nameBlock);
  }
}

// --- ReadThetas ------------------------------------------------------------------------------

struct ThetaTables {
  std::int32_t n = -7;
  ThetaDistribution thetas = {nullptr, nullptr};
  ThetaTables() = default;
  ThetaTables(const ThetaTables&) = delete;
  ThetaTables& operator=(const ThetaTables&) = delete;
  // The weights, when present, lie in the same block behind the points, so this one call releases
  // both.
  ~ThetaTables() { std::free(thetas[0]); }
  std::int16_t Read(Section& s) { return ReadThetas(s.file(), n, thetas, s.line, kLineBufferSize); }
};

// The number of points is also the expected row count.
struct ColumnCase {
  const char* name;
  std::string rows;
  std::vector<double> points;
  std::vector<double> weights;  // empty: one column, no weights
};

// The first row alone fixes the layout: after "-2.0" a later "1.0 0.5" gives just the point 1.0,
// while after "-2.0 0.1 7" each row gives a point and a weight and the 7 is dropped.
TEST(IRTRead, ReadThetasTakesItsColumnsFromTheFirstRow) {
  // The added zeros change the width of the field but not its value, so a wrong result points to
  // the column count and not to the number: 4 + 31 = 35 characters here, then 36, 39, 40 and 60.
  const std::string f35 = "0.25" + std::string(31, '0');  // 35 characters, value 0.25
  const std::string f36 = f35 + "0";
  const std::string f39 = "0.25" + std::string(35, '0');
  const std::string f40 = f39 + "0";
  const std::string f60 = "0.25" + std::string(56, '0');
  // Some fields are placed by arithmetic: "0.5" and 80 blanks put the weight at offset 83, and 3 +
  // 491 + 4 characters make a row of exactly 498 whose last character belongs to the weight.
  const std::vector<ColumnCase> cases = {
      {"two columns",
       "-3.0  0.05\n-1.5  0.20\n 0.0  0.50\n",
       {-3.0, -1.5, 0.0},
       {0.05, 0.20, 0.50}},
      {"one column", "-1.5\n0.0\n2.25\n", {-1.5, 0.0, 2.25}, {}},
      {"three fields in the first row give two columns",
       "-2.0 0.1 7\n1.0 0.5\n",
       {-2.0, 1.0},
       {0.1, 0.5}},
      {"one number first, two later: the weights are ignored",
       "-2.0\n1.0 0.5\n3.0 0.25\n",
       {-2.0, 1.0, 3.0},
       {}},
      {"text after the numbers is ignored", "-2.0 0.1 x\n1.0 0.5 note\n", {-2.0, 1.0}, {0.1, 0.5}},
      {"text after a one-column point is ignored", "-2.0\n1.0 note\n", {-2.0, 1.0}, {}},
      {"tabs and carriage returns", "\t-1.5\t0.25\r\n1.5\t0.75\r\n", {-1.5, 1.5}, {0.25, 0.75}},
      {"last row without line end", "-1.5 0.25\n1.5 0.75", {-1.5, 1.5}, {0.25, 0.75}},
      {"one row", "0.5 1\n", {0.5}, {1.0}},
      {"second field beyond the first 79 characters",
       "0.5" + std::string(80, ' ') + "0.25\n1.5 0.75\n",
       {0.5, 1.5},
       {0.25, 0.75}},
      {"first field after 100 blanks",
       std::string(100, ' ') + "0.5 0.25\n1.5 0.75\n",
       {0.5, 1.5},
       {0.25, 0.75}},
      {"a 35-character point leaves room for a weight",
       f35 + " 0.5\n1.5 0.75\n",
       {0.25, 1.5},
       {0.5, 0.75}},
      {"a 36-character point keeps its weight", f36 + " 0.5\n1.5 0.75\n", {0.25, 1.5}, {0.5, 0.75}},
      {"a 39-character point keeps its weight", f39 + " 0.5\n1.5 0.75\n", {0.25, 1.5}, {0.5, 0.75}},
      {"a 40-character point keeps its weight", f40 + " 0.5\n1.5 0.75\n", {0.25, 1.5}, {0.5, 0.75}},
      {"a 39-character point alone is one column", f39 + "\n1.5\n", {0.25, 1.5}, {}},
      {"a 60-character point alone is one column", f60 + "\n1.5 0.5\n", {0.25, 1.5}, {}},
      {"full precision first row",
       "-3.9999999999999996 0.00013383022576488537\n-3.9 0.00019865547139277272\n",
       {-3.9999999999999996, -3.9},
       {0.00013383022576488537, 0.00019865547139277272}},
      {"second field ends the row of 498 characters",
       "1.5" + std::string(491, ' ') + "0.25\n2.5 0.75\n",
       {1.5, 2.5},
       {0.25, 0.75}},
      {"row of 498 characters", RowOfLength("1.5 0.25", 498), {1.5}, {0.25}},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    Section s(kThetaHeader, c.rows);
    ThetaTables t;
    ASSERT_EQ(t.Read(s), 0);
    const std::int32_t n = static_cast<std::int32_t>(c.points.size());
    ASSERT_EQ(t.n, n);
    ASSERT_NE(t.thetas[0], nullptr);
    EXPECT_EQ(Column(t.thetas[0], n), c.points);
    if (c.weights.empty()) {
      // A null second pointer is how a caller learns that the section had no weights.
      EXPECT_EQ(t.thetas[1], nullptr);
    } else {
      ASSERT_EQ(t.thetas[1], t.thetas[0] + n);  // weights at offset n of the one block
      EXPECT_EQ(Column(t.thetas[1], n), c.weights);
    }
    EXPECT_EQ(NextLine(s.file()), "<end>");
  }
}

TEST(IRTRead, ReadThetasStopsJustAfterTheNextHeaderLine) {
  // The first row is longer than the 79 characters of the column count, so a position not put
  // back after that count would show in the rows read.
  const std::string first = "-1.5 0.25" + std::string(90, ' ') + "\n";
  // The first row has 9 + 90 = 99 characters. If reading went on after the first 79, the next row
  // would be the remaining 20 blanks, and a blank row fails the section.
  Section s(kThetaHeader, first + "1.5 0.75\n$Link_Theta_Distribution\n0.0 1.0\n");
  ThetaTables t;
  ASSERT_EQ(t.Read(s), 0);
  ASSERT_EQ(t.n, 2);
  EXPECT_EQ(Column(t.thetas[0], 2), (std::vector<double>{-1.5, 1.5}));
  EXPECT_EQ(Column(t.thetas[1], 2), (std::vector<double>{0.25, 0.75}));
  EXPECT_STREQ(s.line, "$Link_Theta_Distribution\n");
  EXPECT_EQ(NextLine(s.file()), "0.0 1.0\n");
}

TEST(IRTRead, ReadThetasAtTheEndOfTheStreamKeepsTheLastRow) {
  Section s(kThetaHeader, "-1.5\n1.5");
  ThetaTables t;
  ASSERT_EQ(t.Read(s), 0);
  ASSERT_EQ(t.n, 2);
  // The last row has no line end, and none may be added to it.
  EXPECT_STREQ(s.line, "1.5");
  EXPECT_EQ(NextLine(s.file()), "<end>");
}

TEST(IRTRead, ReadThetasFailsLeavingItsDistributionUntouched) {
  struct Case {
    const char* name;
    std::string rows;
    bool throughPipe;
  };
  // Once the first row has two fields, each row needs two numbers. That is why "-1.0 abc" fails
  // although text after a single point is accepted in later rows. The long first row followed by
  // "1.5" would pass if its second field, beyond character 79, were missed and the section taken
  // as one column.
  const std::vector<Case> cases = {
      {"header is the last line", "", false},
      {"next header follows directly", "$Link_Theta_Distribution\n0.0\n", false},
      {"blank first row", "\n1.0 0.5\n", false},
      {"first row of blanks", " \t \n1.0 0.5\n", false},
      {"first row of 100 blanks", std::string(100, ' ') + "\n1.0 0.5\n", false},
      {"long first row with two fields, then one number",
       "0.5" + std::string(80, ' ') + "0.25\n1.5\n", false},
      {"two columns, then one number", "-1.0 0.5\n1.0\n", false},
      {"two columns, then one number in a last row without line end", "-1.0 0.5\n1.0", false},
      {"two fields but no second number", "-1.0 abc\n1.0 0.5\n", false},
      {"first row not a number", "abc\n", false},
      {"one column, then a row not a number", "-1.0\nabc\n", false},
      {"blank row after the rows", "-1.0 0.5\n1.0 0.5\n\n", false},
      {"blank row before the next header", "-1.0\n\n$Link_Theta_Distribution\n", false},
      {"row of 499 characters", RowOfLength("1.5 0.25", 499), false},
      {"later row of 1200 characters", "1.5 0.25\n" + RowOfLength("1.5 0.25", 1200), false},
      {"stream position cannot be saved", "-1.0 0.5\n1.0 0.5\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Section s(kThetaHeader, c.rows, c.throughPipe);
    ASSERT_NE(s.file(), nullptr);
    // As in the item test, these are addresses to compare and must not reach free, so ThetaTables
    // is not used.
    double block[2];
    ThetaDistribution thetas = {&block[0], &block[1]};
    std::int32_t n = 0;
    EXPECT_EQ(ReadThetas(s.file(), n, thetas, s.line, kLineBufferSize), -1);
    EXPECT_EQ(thetas[0], &block[0]);
    EXPECT_EQ(thetas[1], &block[1]);
  }
}

}  // namespace
