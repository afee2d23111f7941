// Tests of splitting CSV and tab-separated files into records: the separator by extension and by
// the header line, RFC 4180 quoting with the lines and columns of fields, CRLF, the byte-order
// mark, blank lines, malformed quoting, bytes that are not text, and the shared cell helpers.
#include "link/input/CsvRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using qz::CsvFile;
using qz::InputProblem;

// The texts of every record's fields.
std::vector<std::vector<std::string>> Texts(const CsvFile& file) {
  // Drops line and column numbers, so that whole files can be compared by content alone.
  std::vector<std::vector<std::string>> texts;
  for (const qz::CsvRecord& record : file.records) {
    texts.emplace_back();
    for (const qz::CsvField& field : record.fields) texts.back().push_back(field.text);
  }
  return texts;
}

TEST(CsvRecords, SeparatorByExtensionThenByTheHeaderLine) {
  struct Case {
    const char* name;
    const char* firstLine;
    char separator;
  };
  // A known extension wins over the header, in either letter case: form.csv stays comma-separated
  // with tabs in its header. Otherwise the header decides, and one with a comma and a tab, or with
  // neither, gives a comma. The name "csv" has no extension, and the dot in "dir.csv/form" belongs
  // to the directory, so both fall back to the header.
  const Case cases[] = {
      {"form.csv", "item\ta\tb", ','},
      {"form.CSV", "item\ta", ','},
      {"form.tsv", "item,a,b", '\t'},
      {"form.tab", "item,a", '\t'},
      {"form.txt", "item,a", '\t'},
      {"form.dat", "item\ta\tb", '\t'},
      {"form.dat", "item,a\tb", ','},
      {"-", "item,a,b", ','},
      {"-", "item", ','},
      {"csv", "item\ta", '\t'},
      {"dir.csv/form", "item\ta", '\t'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qz::SniffSeparator(c.name, c.firstLine), c.separator) << c.name << " " << c.firstLine;
  }
}

TEST(CsvRecords, QuotedFieldsKeepSeparatorsQuotesAndLineEnds) {
  // A doubled quote inside quotes stands for one quote. Blanks around an unquoted value and
  // outside the quotes are dropped, while those inside the quotes stay: C loses its blanks and "
  // D " keeps them.
  const CsvFile file = qz::SplitCsvText(
      "item,note\n\"A, the first\",\"say \"\"hi\"\"\"\n\"B\nsecond\",x\n  C  , \"  D \"\n",
      "t.csv");
  ASSERT_TRUE(file.ok);
  const std::vector<std::vector<std::string>> want = {
      {"item", "note"}, {"A, the first", "say \"hi\""}, {"B\nsecond", "x"}, {"C", "  D "}};
  EXPECT_EQ(Texts(file), want);
  // The record with a line end inside quotes starts on line 3; its second field is on line 4.
  ASSERT_EQ(file.records.size(), 4u);
  EXPECT_EQ(file.records[2].line, 3);
  EXPECT_EQ(file.records[2].fields[0].line, 3);
  EXPECT_EQ(file.records[2].fields[1].line, 4);
  EXPECT_EQ(file.records[2].fields[1].column, 2);
  EXPECT_EQ(file.records[3].line, 5);
  EXPECT_TRUE(file.problems.empty());
}

TEST(CsvRecords, TabSeparatedKeepsEmptyFieldsAndCommas) {
  // The comma in "X,1" is plain data here, and the two tabs in a row enclose an empty field that
  // must keep its place, or 0.5 would move to column a.
  const CsvFile file = qz::SplitCsvText("item\ta\tb\nX,1\t\t0.5\n", "t.tsv");
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.separator, '\t');
  const std::vector<std::vector<std::string>> want = {{"item", "a", "b"}, {"X,1", "", "0.5"}};
  EXPECT_EQ(Texts(file), want);
}

TEST(CsvRecords, CrlfAndByteOrderMarkReadLikePlainLines) {
  const std::string plain = "item,a\n\"x\",1.5\ny,2\n";
  const CsvFile lf = qz::SplitCsvText(plain, "t.csv");
  // A mark left in place would become part of the first header name, and a carriage return left in
  // place would end the last field of every line; either would break the comparison with the plain
  // text.
  const CsvFile crlf = qz::SplitCsvText("\xEF\xBB\xBFitem,a\r\n\"x\",1.5\r\ny,2\r\n", "t.csv");
  ASSERT_TRUE(lf.ok);
  ASSERT_TRUE(crlf.ok);
  EXPECT_EQ(Texts(crlf), Texts(lf));
  EXPECT_EQ(crlf.records[2].line, 3);
  EXPECT_TRUE(crlf.problems.empty());
}

TEST(CsvRecords, BlankLinesAtTheEndAreDroppedElsewhereWarned) {
  const CsvFile file = qz::SplitCsvText("\nitem,a\n\n  \nx,1\n,,\ny,2\n\n\r\n  \n", "t.csv");
  ASSERT_TRUE(file.ok);
  ASSERT_EQ(file.records.size(), 3u);
  EXPECT_EQ(file.records[1].line, 5);
  EXPECT_EQ(file.records[2].line, 7);
  std::vector<std::int32_t> warned;
  for (const InputProblem& problem : file.problems) {
    EXPECT_EQ(problem.severity, InputProblem::Severity::warning);
    warned.push_back(problem.line);
  }
  EXPECT_EQ(warned, (std::vector<std::int32_t>{1, 3, 4, 6}));
}

TEST(CsvRecords, ManyBlankLinesAreCountedInOneWarning) {
  std::string text = "item\n";
  for (int i = 0; i < 25; ++i) text += "\n";
  const CsvFile file = qz::SplitCsvText(text + "x\n", "t.csv");
  ASSERT_TRUE(file.ok);
  ASSERT_EQ(file.problems.size(), 21u);
  EXPECT_EQ(file.problems[19].line, 21);
  EXPECT_EQ(file.problems[20].line, 0);
  EXPECT_EQ(file.problems[20].message, "5 more blank lines are skipped");
}

TEST(CsvRecords, MalformedQuotingEndsTheReadingOnItsLine) {
  struct Case {
    const char* text;
    std::int32_t line;
  };
  const Case cases[] = {
      {"item,a\nx,1\nab\"c,2\n", 3},        // a quote inside an unquoted field
      {"item,a\n\"x\"y,1\n", 2},            // text after the closing quote
      {"item,a\nx,1\n\"open,2\nz,3\n", 3},  // never closed: the record's first line
  };
  for (const Case& c : cases) {
    const CsvFile file = qz::SplitCsvText(c.text, "t.csv");
    EXPECT_FALSE(file.ok) << c.text;
    // Exactly one problem: the reading ends at the first malformed quote and does not go on to
    // report what follows from it.
    ASSERT_EQ(file.problems.size(), 1u) << c.text;
    EXPECT_EQ(file.problems[0].severity, InputProblem::Severity::error);
    EXPECT_EQ(file.problems[0].line, c.line) << c.text;
    EXPECT_NE(file.problems[0].message.find("quote"), std::string::npos);
  }
}

TEST(CsvRecords, BytesThatAreNoTextReachTheFields) {
  // The length is given because a string built from the literal alone would end at the zero byte.
  const std::string nul("a\0b", 3);
  // C3 opens a two-byte UTF-8 character, but 28 cannot continue one. The splitter passes such
  // bytes on unchanged; refusing them is left to IsValidName, and Shown makes them printable for
  // messages.
  const CsvFile file = qz::SplitCsvText("item\n" + nul + "\n\xC3\x28\n", "t.csv");
  ASSERT_TRUE(file.ok);
  ASSERT_EQ(file.records.size(), 3u);
  EXPECT_EQ(file.records[1].fields[0].text, nul);
  EXPECT_EQ(file.records[2].fields[0].text, "\xC3\x28");
  EXPECT_FALSE(qz::IsValidName(nul));
  EXPECT_FALSE(qz::IsValidName("\xC3\x28"));
  EXPECT_EQ(qz::Shown(nul), "a?b");
}

TEST(CsvRecords, AHugeFieldIsOneField) {
  // 3 << 20 is 3,145,728 characters, to show that no smaller limit cuts or splits a field.
  const std::string name(3 << 20, 'n');
  const CsvFile file = qz::SplitCsvText("item,a\n" + name + ",1\n", "t.csv");
  ASSERT_TRUE(file.ok);
  ASSERT_EQ(file.records.size(), 2u);
  EXPECT_EQ(file.records[1].fields[0].text.size(), name.size());
  EXPECT_EQ(file.records[1].fields[1].text, "1");
}

TEST(CsvRecords, ReadsFilesAndReportsOneThatCannotBeOpened) {
  qztest::TempDir dir;
  const std::string path = dir.Write("form.tsv", "item\ta\nx\t1.25\n");
  const CsvFile file = qz::ReadCsvFile(path);
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.separator, '\t');
  EXPECT_EQ(file.records[1].fields[1].text, "1.25");
  const CsvFile missing = qz::ReadCsvFile(dir.File("none.csv"));
  EXPECT_FALSE(missing.ok);
  ASSERT_EQ(missing.problems.size(), 1u);
  EXPECT_EQ(missing.problems[0].line, 0);
  EXPECT_EQ(
      qz::FormatProblem(missing.file, missing.problems[0]).rfind(dir.File("none.csv") + ": ", 0),
      0u);
}

TEST(CsvRecords, NumberCells) {
  struct Case {
    const char* text;
    qz::CellNumber kind;
    double value;
  };
  // Surrounding blanks and a leading plus are accepted, and so is the smallest subnormal double.
  // NA counts as empty only in capitals. A value too small for a double, such as -1e-400, is
  // refused like one too large, not rounded to zero.
  const Case cases[] = {
      {"2.385", qz::CellNumber::number, 2.385},
      {" -0.5 ", qz::CellNumber::number, -0.5},
      {"+3e-2", qz::CellNumber::number, 0.03},
      {"4.9406564584124654e-324", qz::CellNumber::number, 4.9406564584124654e-324},
      {"", qz::CellNumber::empty, 0.0},
      {"  ", qz::CellNumber::empty, 0.0},
      {"NA", qz::CellNumber::empty, 0.0},
      {"na", qz::CellNumber::notNumber, 0.0},
      {"1,5", qz::CellNumber::notNumber, 0.0},
      {"0x10", qz::CellNumber::notNumber, 0.0},
      {"+-1", qz::CellNumber::notNumber, 0.0},
      {"1.5x", qz::CellNumber::notNumber, 0.0},
      {"NaN", qz::CellNumber::notFinite, 0.0},
      {"Inf", qz::CellNumber::notFinite, 0.0},
      {"-inf", qz::CellNumber::notFinite, 0.0},
      {"1e999", qz::CellNumber::notFinite, 0.0},
      {"-1e-400", qz::CellNumber::notFinite, 0.0},
  };
  for (const Case& c : cases) {
    // Starts at a number that no case expects, so a reader that reports a number without storing
    // it fails the comparison below. For the other kinds the stored value is not looked at.
    double value = -7.0;
    EXPECT_EQ(qz::ReadNumberCell(c.text, value), c.kind) << c.text;
    if (c.kind == qz::CellNumber::number) {
      // Compared exactly, so the parsed double has to be the same one the compiler makes of the
      // literal.
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(CsvRecords, WrittenCellsSplitBackToTheirText) {
  // Mostly texts that need care when written: both separators, quotes, a line end, a leading blank
  // and an empty cell. "plain" comes first, so the record is not a blank one.
  const std::vector<std::string> texts = {"plain", "a,b",     "say \"x\"", "two\nlines",
                                          " lead", "tab\tin", "",          "\xC3\xA9t\xC3\xA9"};
  for (char separator : {',', '\t'}) {
    std::string line = "head";
    // Starts at 1 because "head" is already the first name; the header then has as many fields as
    // the record below it.
    for (std::size_t i = 1; i < texts.size(); ++i) line += separator + std::string("h");
    line += "\n";
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) line += separator;
      line += qz::CsvCell(texts[i], separator);
    }
    line += "\n";
    // The extension selects the separator the cells were written with, without a look at the
    // header.
    const CsvFile file = qz::SplitCsvText(line, separator == ',' ? "t.csv" : "t.tsv");
    ASSERT_TRUE(file.ok);
    // Two records show that the line end inside "two\nlines" was quoted and did not start a third.
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(Texts(file)[1], texts) << "separator " << int(separator);
  }
}

TEST(CsvRecords, ProblemsPrintWithFileAndLine) {
  InputProblem error;
  // The severity is left at its default, which prints no word of its own; the warning below is
  // marked in the text. Its line is left unset, so the file name is followed directly by the
  // message.
  error.line = 4;
  error.message = "column 'b2': bad";
  EXPECT_EQ(qz::FormatProblem("new.csv", error), "new.csv:4: column 'b2': bad");
  InputProblem warning;
  warning.severity = InputProblem::Severity::warning;
  warning.message = "whole";
  EXPECT_EQ(qz::FormatProblem("new.csv", warning), "new.csv: warning: whole");
}

}  // namespace
