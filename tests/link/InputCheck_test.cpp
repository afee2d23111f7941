// Tests of the input check: each kind of problem at its line, warnings where the classic reading
// changes the data, and agreement with the classic reader on the fuzz corpus and on generated
// inputs (the check finds an error exactly when the classic reader fails).
#include "link/input/InputCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "linking/ReadIRTScaleData.h"

namespace {

using Severity = qz::InputProblem::Severity;

// The check of `contents`, given the classic reader's rows when `readerRows` is not null.
std::vector<qz::InputProblem> Check(const std::string& contents,
                                    const qz::LinkInput* readerRows = nullptr) {
  // The stream is made anew on every call, so the same contents can be checked twice, once without
  // rows and once with the reader's, each time from the first byte.
  std::FILE* stream = qztest::StreamOf(contents);
  EXPECT_NE(stream, nullptr);
  std::vector<qz::InputProblem> problems = qz::CheckLinkInput(stream, readerRows);
  // The check leaves the stream open, so it is closed here; the problems are returned by value and
  // outlive it.
  std::fclose(stream);
  return problems;
}

// Gives one line per problem in the order reported, such as "error 4: ..." or "error 4 (stops qz):
// ...". It serves as the failure text of the tests, and ExpectAgreement compares two such texts,
// so a field left out here would also be left out of that comparison.
std::string Describe(const std::vector<qz::InputProblem>& problems) {
  std::string text;
  for (const qz::InputProblem& p : problems) {
    // Both conditionals need their parentheses: + binds tighter than ?:, so without them the rest
    // of the line would become part of one branch.
    text += (p.severity == Severity::error ? "error " : "warning ") + std::to_string(p.line) +
            (p.stopsClassicRun ? " (stops qz)" : "") + ": " + p.message + "\n";
  }
  return text;
}

const std::string kItems =
    "$Item_Parameters\n"
    "M01 1.2 -0.8 0.2\n"
    "M02 0.95 0.1 0.18\n";
const std::string kLinks =
    "$Link_Item_Parameters\n"
    "M01 1.1 -0.55 0.19\n";

TEST(InputCheck, ReadableInputHasNoProblem) {
  EXPECT_TRUE(Check(kItems + kLinks).empty());
  EXPECT_TRUE(Check(qztest::ExampleInput()).empty()) << Describe(Check(qztest::ExampleInput()));
  EXPECT_TRUE(Check(qztest::FullExampleInput()).empty());
}

// A case asks for one problem that matches in severity, line and message piece together; further
// problems may stand beside it, since some inputs break more than one rule.
TEST(InputCheck, FindsEachKindOfProblemAtItsLine) {
  struct Case {
    const char* what;
    std::string input;
    Severity severity;
    // Counted from 1; 0 stands for a problem of the input as a whole, such as a missing section,
    // which has no line to point at.
    int line;
    std::string says;  // a piece of the message
  };
  // The row's text has 17 characters, so with 490 blanks the line has 507, the number its case
  // looks for in the message. The line end is not counted.
  const std::string longRow = "M02 0.95 0.1 0.18" + std::string(490, ' ') + "\n";
  // Expected lines follow from the pieces joined. The two weighted distributions, for example,
  // start behind the 5 lines of kItems + kLinks: header on 6, two rows on 7 and 8, and the second
  // header on 9, where the difference in length is reported.
  const std::vector<Case> cases = {
      {"blank line in a section", kItems + "\n" + kLinks, Severity::error, 4, "blank line"},
      {"blank line at the end", kItems + kLinks + "\n", Severity::error, 6, "blank line"},
      {"row without enough numbers", "$Item_Parameters\nM01 1.2 -0.8\n" + kLinks, Severity::error,
       2, "gives 2 of the 3 numbers"},
      {"row with a word for a number", "$Item_Parameters\nM01 1.2 x 0.2\n" + kLinks,
       Severity::error, 2, "gives 1 of the 3"},
      {"link item without namesake", kItems + "$Link_Item_Parameters\nM01 1 0 0.2\nm02 1 0 0.2\n",
       Severity::error, 6, "'m02' has no namesake"},
      {"missing link section", kItems, Severity::error, 0, "no $Link_Item_Parameters section"},
      {"missing both item sections", "$Theta_Distribution\n0.0\n", Severity::error, 0,
       "no $Item_Parameters and no $Link_Item_Parameters"},
      {"no header at all", "M01 1 0 0.2\n", Severity::error, 0, "no line begins with '$'"},
      {"empty input", "", Severity::error, 0, "empty"},
      {"empty section", "$Item_Parameters\n" + kLinks, Severity::error, 1, "has no rows"},
      {"header as the last line", kItems + kLinks + "$Theta_Distribution\n", Severity::error, 6,
       "has no rows"},
      {"unknown header ends the reading", kItems + "$Links\n" + kLinks, Severity::error, 4,
       "'$Links' is of no known kind"},
      {"unknown header after the sections", kItems + kLinks + "$End\nnotes\n", Severity::warning, 6,
       "the 1 line(s) after it are ignored"},
      {"weighted distributions of different length",
       kItems + kLinks + "$Theta_Distribution\n-1 0.5\n1 0.5\n$Link_Theta_Distribution\n0 1\n",
       Severity::warning, 9, "different lengths"},
      {"CRLF line ends", "$Item_Parameters\r\nM01 1.2 -0.8 0.2\r\n" + kLinks, Severity::error, 1,
       "CRLF"},
      {"CRLF in rows only", "$Item_Parameters\nM01 1.2 -0.8 0.2\r\n" + kLinks, Severity::warning, 2,
       "CRLF"},
      {"byte-order mark before the first header", "\xEF\xBB\xBF" + kItems + kLinks, Severity::error,
       1, "byte-order mark"},
      {"byte-order mark before a repeated header", "\xEF\xBB\xBF" + kLinks + kItems + kLinks,
       Severity::warning, 1, "byte-order mark"},
      {"over-long row", "$Item_Parameters\nM01 1.2 -0.8 0.2\n" + longRow + kLinks, Severity::error,
       3, "507 characters"},
      {"ability row without weight", kItems + kLinks + "$Theta_Distribution\n-1 0.5\n1\n",
       Severity::error, 8, "no weight"},
      {"ability row without number", kItems + kLinks + "$Link_Theta_Distribution\n0\nzero\n",
       Severity::error, 8, "does not begin with a number"},
      {"ability section with a blank first row", kItems + kLinks + "$Theta_Distribution\n \n0\n",
       Severity::error, 7, "blank line"},
      {"name longer than 8 bytes", kItems + "ITEM000012 1.0 0.5 0.2\n" + kLinks, Severity::warning,
       4, "'ITEM000012' is longer than 8 bytes"},
      {"names that agree in their first 8 bytes",
       "$Item_Parameters\nITEM00001 1 0.5 0.2\nITEM00002 1 0.5 0.2\n"
       "$Link_Item_Parameters\nM01 1 0 0.2\n$Item_Parameters\nM01 1 0 0.2\nLONGNAME1 1 0.2 3\n"
       "LONGNAME2 1 0.2 3\n",
       Severity::warning, 9, "in its first 8 bytes"},
      {"link item whose namesake appears twice",
       "$Item_Parameters\nM01 1 0 0.2\nM01 1.1 0 0.2\n" + kLinks, Severity::warning, 5,
       "2 namesakes"},
      {"section given again", kItems + kLinks + kItems, Severity::warning, 6,
       "$Item_Parameters is given again: this section replaces the one on line 1, whose 2 row(s) "
       "are not read"},
      // The reader skips the first section's rows: their values are not the link's to refuse.
      {"replaced section with values out of range",
       "$Item_Parameters\nM01 0 0 2\n" + kItems + kLinks, Severity::warning, 3,
       "replaces the one on line 1, whose 1 row(s) are not read"},
      // qzlink's own rules on rows the reader reads
      {"a of 0", kItems + "M09 0 0.5 0.2\n" + kLinks, Severity::error, 4,
       "the item 'M09' has a = 0: a must be a finite number above 0"},
      {"negative a", kItems + kLinks + "M02 -0.7 0.1 0.2\n", Severity::error, 6, "a = -0.7"},
      {"b not finite", kItems + "M09 1 nan 0.2\n" + kLinks, Severity::error, 4,
       "b = nan: b must be a finite number"},
      {"c of 1", kItems + "M09 1 0.5 1\n" + kLinks, Severity::error, 4,
       "c = 1: c must be at least 0 and below 1"},
      {"negative c", kItems + kLinks + "M02 1 0.1 -0.05\n", Severity::error, 6, "c = -0.05"},
      {"link item given twice", kItems + kLinks + "M02 1 0 0.2\nM01 1.05 0 0.2\n", Severity::error,
       7, "the link item 'M01' is given again (first on line 5)"},
  };
  for (const Case& c : cases) {
    const std::vector<qz::InputProblem> problems = Check(c.input);
    bool found = false;
    for (const qz::InputProblem& p : problems) {
      // All three must hold for the same problem: a right message on a wrong line, or as a warning
      // instead of an error, does not count.
      found = found || (p.severity == c.severity && p.line == c.line &&
                        p.message.find(c.says) != std::string::npos);
    }
    EXPECT_TRUE(found) << c.what << ":\n" << Describe(problems);
    // Warnings alone never make an input unreadable.
    if (c.severity == Severity::warning) {
      EXPECT_FALSE(qz::HasError(problems)) << c.what << ":\n" << Describe(problems);
    }
  }
}

TEST(InputCheck, ReportsEveryBadRowAndKeepsLineOrder) {
  const std::vector<qz::InputProblem> problems =
      Check("$Item_Parameters\nM01 1 0\n\nM03 1 0 0.2\nM04\n" + kLinks);
  // ASSERT rather than EXPECT, because the indexing below is valid only with three entries.
  ASSERT_EQ(problems.size(), 3u) << Describe(problems);
  EXPECT_EQ(problems[0].line, 2);
  EXPECT_EQ(problems[1].line, 3);
  EXPECT_EQ(problems[2].line, 5);
}

TEST(InputCheck, MessagesOfAnUnreadableWholeInputComeFirst) {
  const std::vector<qz::InputProblem> problems = Check("$Item_Parameters\nITEM000012 1 0.2 3\n");
  ASSERT_EQ(problems.size(), 2u) << Describe(problems);
  EXPECT_EQ(problems[0].line, 0);
  EXPECT_EQ(problems[0].severity, Severity::error);
  EXPECT_EQ(problems[1].line, 2);
  EXPECT_EQ(problems[1].severity, Severity::warning);
}

// --- agreement with the classic reader ------------------------------------------------------

std::vector<qz::Item> ItemsOf(std::int32_t n, const ItemName* names, const ItemParamTable table) {
  std::vector<qz::Item> items;
  // The table is indexed by parameter first (a, b, c), then by item. A null first column ends the
  // loop before any element is read and gives no items, whatever n says.
  for (std::int32_t i = 0; table[0] != nullptr && i < n; ++i) {
    items.emplace_back(names[i], table[0][i], table[1][i], table[2][i]);
  }
  return items;
}

// The classic reader's reading of `contents` into `rows` (its item sections); false when it fails.
bool ReadByReader(const std::string& contents, qz::LinkInput& rows) {
  // Counts and pointers all start at zero or null, so that after a reading that fails early the
  // release below gets no indeterminate pointer.
  std::int32_t nNew = 0, nOld = 0, nThetasNew = 0, nThetasOld = 0;
  ItemName* newNames = nullptr;
  ItemName* linkNames = nullptr;
  ItemParamTable newItemParam = {}, oldItemParam = {}, newCommonParam = {};
  ThetaDistribution newThetas = {}, oldThetas = {};
  std::FILE* stream = qztest::StreamOf(contents);
  const std::int16_t status =
      ReadScalingData(1, &stream, nNew, nOld, nThetasNew, nThetasOld, newNames, linkNames,
                      newItemParam, oldItemParam, newCommonParam, newThetas, oldThetas);
  std::fclose(stream);
  // On failure `rows` stays as the caller passed it, and the counts and arrays of a broken reading
  // are not looked at.
  if (status == kReadOk) {
    rows.newItems = ItemsOf(nNew, newNames, newItemParam);
    rows.linkItems = ItemsOf(nOld, linkNames, oldItemParam);
  }
  // Runs after success and failure alike, and only once the items have been built from these
  // arrays.
  ReleaseScalingData(newNames, newItemParam, oldItemParam, newCommonParam, newThetas, oldThetas,
                     &linkNames);
  return status == kReadOk;
}

// For callers that need only the outcome; the rows are read and dropped.
bool ReaderFails(const std::string& contents) {
  qz::LinkInput rows;
  return !ReadByReader(contents, rows);
}

// The check fails exactly where the reader does; on an input the reader accepted, the check given
// the reader's rows (and so scanning no row again) reports the very same problems.
void ExpectAgreement(const std::string& contents, const std::string& what) {
  qz::LinkInput rows;
  const bool fails = !ReadByReader(contents, rows);
  const std::vector<qz::InputProblem> problems = Check(contents);
  // HasReaderError, not HasError: the check also reports errors by qzlink's own rules, such as a =
  // 0 or a link item given twice, on rows that the classic reader accepts. Counting those would
  // show a disagreement where there is none.
  EXPECT_EQ(qz::HasReaderError(problems), fails) << what << "\n" << Describe(problems);
  if (!fails) {
    // Comparing the texts covers severity, line, the mark for stopping qz, message and order at
    // once. It is done only for accepted inputs, as a failed reading leaves no rows to hand over.
    EXPECT_EQ(Describe(Check(contents, &rows)), Describe(problems)) << what;
  }
}

TEST(InputCheck, AgreesWithTheReaderOnTheFuzzCorpusAndRegressions) {
  int files = 0;
  for (const char* folder : {"tests/fuzz/corpus", "tests/fuzz/regressions"}) {
    const std::string path = qztest::SourcePath(folder);
    // A folder that is absent is skipped here; the count at the end keeps the test from passing
    // with hardly any file compared.
    if (!std::filesystem::is_directory(path)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      ExpectAgreement(qztest::ReadFile(entry.path().string()), entry.path().string());
      ++files;
    }
  }
  EXPECT_GT(files, 10);
}

// Lines a generated input is made of: headers of every kind, good and bad rows of each section.
const std::vector<std::string> kPieces = {
    "$Item_Parameters\n",
    "$Link_Item_Parameters\n",
    "$Theta_Distribution\n",
    "$Link_Theta_Distribution\n",
    "$Item\n",
    "$Link_T (old)\n",
    "$Items\n",
    "$\n",
    "$Item_Parameters\r\n",
    "\xEF\xBB\xBF$Item_Parameters\n",
    "M01 1.2 -0.8 0.2\n",
    "M02 0.95 0.1 0.18\n",
    "M03 1.4 0.65 0.22\r\n",
    "m01 1 0 0.2\n",
    "M01 1 0\n",
    "ITEM000012 1.0 0.5 0.2\n",
    "M0100000 1 0 0.2\n",
    "  M02\t1 0 0.2 remark\n",
    "\n",
    " \t\n",
    "-1.5 0.2\n",
    "0.5\n",
    "1.0 0.3 7\n",
    "x 0.5\n",
    "1.0 x\n",
    "title line\n",
    std::string(41, '2') + "\n",
    "M01 1 0 0.2" + std::string(495, ' ') + "\n",
    "2.0",
};

// The result depends only on the generator's state. About two in three inputs start with kItems +
// kLinks; of the others, one in nine gets no piece and is empty.
std::string Generate(std::mt19937& random) {
  // The bounds are inclusive, hence the size less 1.
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 8);
  std::string contents;
  // Most inputs start well, so that the sections behind the first header get exercised.
  if (random() % 3 != 0) contents = kItems + kLinks;
  // Pieces are drawn with repetition, so sections and items may come twice. The piece "2.0" has no
  // line end and runs into the next one: before "0.5\n" it gives the line "2.00.5", and as the
  // last piece an input that ends without a newline.
  for (int n = length(random); n > 0; --n) contents += kPieces[piece(random)];
  return contents;
}

TEST(InputCheck, AgreesWithTheReaderOnGeneratedInputs) {
  // The fixed seed makes a failure repeatable with the same standard library; the standard fixes
  // the output of mt19937 but not that of uniform_int_distribution.
  std::mt19937 random(20261222);
  int readable = 0;
  constexpr int kInputs = 3000;
  for (int i = 0; i < kInputs; ++i) {
    const std::string contents = Generate(random);
    // The whole input goes into the failure text, since a generated input has no file to look up.
    ExpectAgreement(contents, "input:\n" + contents);
    readable += ReaderFails(contents) ? 0 : 1;
  }
  // Both outcomes are well represented.
  EXPECT_GT(readable, kInputs / 10);
  // With 3000 inputs, the readable ones must number more than 300 and fewer than 2700; otherwise
  // the agreement would be tested almost only on one side. Multiplying before dividing keeps the
  // integer bound exact.
  EXPECT_LT(readable, kInputs * 9 / 10);
}

}  // namespace
