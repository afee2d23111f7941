// Tests of the general line utilities: reading one physical line, counting lines up to a stop
// string, and splitting a text into fields.
#include "file/FileUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

std::string NextLine(std::FILE* file) {
  char buffer[2000];
  return std::fgets(buffer, sizeof buffer, file) != nullptr ? std::string(buffer) : "<end>";
}

// --- ReadWholeLine ---------------------------------------------------------------------------

struct StoredLine {
  std::string stored;   // what the buffer holds after the call
  std::int32_t length;  // characters before the line end
};

struct WholeLineCase {
  const char* name;
  std::string contents;
  std::int32_t lineSize;
  std::vector<StoredLine> lines;  // every line, in order; then the call returns -1
};

TEST(FileUtil, ReadWholeLineStoresWhatFgetsWouldAndSkipsTheRestOfTheLine) {
  const std::string a498(498, 'a');
  const std::string a499(499, 'a');
  // A 1200-character line with '$' where a 500- or 1000-byte read would start a new chunk.
  std::string dollars(1200, 'd');
  dollars[499] = '$';
  dollars[999] = '$';
  const std::vector<WholeLineCase> cases = {
      {"two lines", "abc\nde\n", 500, {{"abc\n", 3}, {"de\n", 2}}},
      {"last line without line end", "abc\nde", 500, {{"abc\n", 3}, {"de", 2}}},
      {"empty stream", "", 500, {}},
      {"blank lines", "\n\nx", 500, {{"\n", 0}, {"\n", 0}, {"x", 1}}},
      {"carriage return is an ordinary character", "ab\r\n", 500, {{"ab\r\n", 3}}},
      {"line end just fits", "abc\n", 5, {{"abc\n", 3}}},
      {"line end after lineSize - 1 characters belongs to the same line",
       "abcd\nef\n",
       5,
       {{"abcd", 4}, {"ef\n", 2}}},
      {"long line then a short one", "abcdefgh\nij", 5, {{"abcd", 8}, {"ij", 2}}},
      {"long last line without line end", "abcdefgh", 5, {{"abcd", 8}}},
      {"smallest buffer", "ab\n\n", 2, {{"a", 2}, {"\n", 0}}},
      {"498 characters fill the reader's buffer",
       a498 + "\nz\n",
       500,
       {{a498 + "\n", 498}, {"z\n", 1}}},
      {"499 characters leave out the line feed", a499 + "\nz\n", 500, {{a499, 499}, {"z\n", 1}}},
      {"1200 characters are one line",
       dollars + "\nz",
       500,
       {{dollars.substr(0, 499), 1200}, {"z", 1}}},
  };
  for (const WholeLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* file = qztest::StreamOf(c.contents);
    for (const StoredLine& expected : c.lines) {
      // Guard bytes after the buffer show any write past lineSize.
      std::vector<char> buffer(c.lineSize + 16, '#');
      EXPECT_EQ(ReadWholeLine(file, buffer.data(), c.lineSize), expected.length);
      EXPECT_EQ(std::string(buffer.data()), expected.stored);
      EXPECT_EQ(std::string(buffer.begin() + c.lineSize, buffer.end()), std::string(16, '#'));
    }
    // Nothing left: like fgets, the call stores nothing and the buffer keeps what it held.
    char buffer[500] = "kept";
    EXPECT_EQ(ReadWholeLine(file, buffer, c.lineSize), -1);
    EXPECT_STREQ(buffer, "kept");
    std::fclose(file);
  }
}

// --- GetNumLinesUntil ------------------------------------------------------------------------

struct CountCase {
  const char* name;
  std::string contents;
  const char* stopstr;
  std::int32_t expected;
};

TEST(FileUtil, GetNumLinesUntilCountsLinesBeforeTheStopLine) {
  std::string longLine(1500, 'x');
  longLine[999] = '$';  // where a 1000-byte read would start a second chunk
  std::string longLine2(1200, 'y');
  longLine2[499] = '$';
  const std::vector<CountCase> cases = {
      {"null stop string counts every line", "a\nb\n$c\nd\n", nullptr, 4},
      {"empty stop string counts every line", "a\nb\n$c\nd\n", "", 4},
      {"stop line not counted", "a\nb\n$c\nd\n", "$", 2},
      {"stop line first", "$X\na\n", "$", 0},
      {"no lines", "", "$", 0},
      {"no lines, null stop string", "", nullptr, 0},
      {"final line without line end is counted", "a\nb\nc", "$", 3},
      {"blank lines are lines", "\n\n\n$", "$", 3},
      {"stop string only at the line's start", " $X\na\n$Y\n", "$", 2},
      {"stop string compared over its whole length", "ab\nabc\nabd\nx\n", "abd", 2},
      {"line shorter than the stop string", "ab\nabd\n", "abdx", 2},
      {"stop line without line end", "a\n$", "$", 1},
      {"long lines count once", longLine + "\n" + longLine2 + "\nb\n$\nz\n", "$", 3},
      {"long lines count once, null stop string", longLine + "\n" + longLine2, nullptr, 2},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* file = qztest::StreamOf(c.contents);
    EXPECT_EQ(GetNumLinesUntil(file, c.stopstr), c.expected);
    std::fclose(file);
  }
}

TEST(FileUtil, GetNumLinesUntilPutsTheStreamBackAndClearsEndOfFile) {
  std::FILE* file = qztest::StreamOf("$Header\nrow 1\nrow 2");
  ASSERT_EQ(NextLine(file), "$Header\n");
  const long before = std::ftell(file);

  // The count runs to the end of the stream (no stop line).
  EXPECT_EQ(GetNumLinesUntil(file, "$"), 2);
  EXPECT_EQ(std::ftell(file), before);
  EXPECT_EQ(std::feof(file), 0);
  EXPECT_EQ(NextLine(file), "row 1\n");
  EXPECT_EQ(NextLine(file), "row 2");

  // Called at the end, with the end-of-file indication set: nothing to count, indication cleared.
  ASSERT_EQ(NextLine(file), "<end>");
  ASSERT_NE(std::feof(file), 0);
  EXPECT_EQ(GetNumLinesUntil(file, nullptr), 0);
  EXPECT_EQ(std::feof(file), 0);
  std::fclose(file);
}

TEST(FileUtil, GetNumLinesUntilGivesZeroWhenThePositionCannotBeSaved) {
  std::FILE* file = qztest::PipeOf("a\nb\nc\n");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetNumLinesUntil(file, "$"), 0);
  EXPECT_EQ(GetNumLinesUntil(file, nullptr), 0);
  // The position is saved before anything is read, so the failed count consumed nothing.
  EXPECT_EQ(NextLine(file), "a\n");
  std::fclose(file);
}

// --- GetFields -------------------------------------------------------------------------------

struct FieldsCase {
  const char* name;
  std::int16_t maxfields;
  std::int16_t maxchar;
  std::string text;
  std::vector<std::string> fields;  // the fields counted, in order
};

TEST(FileUtil, GetFieldsSplitsAtBlanksWithinItsLimits) {
  const std::string f35 = "0.25" + std::string(31, '0');
  const std::string f36 = f35 + "0";
  const std::string f39 = "0.25" + std::string(35, '0');
  const std::string f40 = f39 + "0";
  const std::vector<FieldsCase> cases = {
      {"two fields", 5, 40, "a b", {"a", "b"}},
      {"spaces and tabs around fields", 5, 40, " \t a\t \tbc  ", {"a", "bc"}},
      {"empty text", 5, 40, "", {}},
      {"blanks only", 5, 40, "  \t \n", {}},
      {"line feed first", 5, 40, "\nabc", {}},
      {"carriage return first", 5, 40, "\r\nabc", {}},
      {"carriage return ends a field and the text", 5, 40, "abc\rdef ghi", {"abc"}},
      {"line feed ends a field and the text", 5, 40, "a b\nc d", {"a", "b"}},
      {"blank then line feed", 5, 40, "a \n b", {"a"}},
      {"further fields not counted", 2, 40, "-2.0 0.1 7\n", {"-2.0", "0.1"}},
      {"one field allowed", 1, 40, "a b", {"a"}},
      {"no field allowed", 0, 40, "a", {}},
      {"field and terminator fill the storage", 5, 4, "abc", {"abc"}},
      {"terminator does not fit", 5, 3, "abc", {}},
      {"second field does not fit", 5, 8, "abc defg", {"abc"}},
      {"second field just fits", 5, 9, "abc defg", {"abc", "defg"}},
      {"field in progress not counted", 5, 6, "ab cdefgh ij", {"ab"}},
      {"39-character field fits in 40", 2, 40, f39 + "\n", {f39}},
      {"40-character field does not fit in 40", 2, 40, f40 + " 0.5\n", {}},
      {"39-character field leaves no room for a second", 2, 40, f39 + " 0.5\n", {f39}},
      {"36 and 3 characters need 41", 2, 40, f36 + " 0.5\n", {f36}},
      {"35 and 3 characters need 40", 2, 40, f35 + " 0.5\n", {f35, "0.5"}},
  };
  for (const FieldsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Guard bytes after the field storage and guard pointers after the pointer array.
    std::vector<char> storage(c.maxchar + 16, '#');
    char sentinel = 0;
    std::vector<char*> pointers(c.maxfields + 2, &sentinel);
    const std::int16_t n =
        GetFields(c.maxfields, c.maxchar, c.text.c_str(), storage.data(), pointers.data());
    ASSERT_EQ(n, static_cast<std::int16_t>(c.fields.size()));
    // The fields are stored one after the other from the storage's start, each with its zero.
    const char* expectedStart = storage.data();
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_EQ(pointers[i], expectedStart) << "field " << i;
      EXPECT_EQ(std::string(pointers[i]), c.fields[i]) << "field " << i;
      expectedStart += c.fields[i].size() + 1;
    }
    EXPECT_EQ(std::string(storage.begin() + c.maxchar, storage.end()), std::string(16, '#'));
    for (std::size_t i = c.maxfields; i < pointers.size(); ++i) EXPECT_EQ(pointers[i], &sentinel);
  }
}

}  // namespace
