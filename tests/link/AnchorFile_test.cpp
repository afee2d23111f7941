// Tests of reading anchor files: shared names and renamed pairs, the optional header, and the
// errors with their lines.
#include "link/input/AnchorFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qz::AnchorList;

TEST(AnchorFile, SharedNamesAndRenamedPairsMix) {
  for (const char* text :
       {"M01\n\"M,03\",OLD03\nM04,\n", "new_name,old_name\nM01\n\"M,03\",OLD03\nM04\n"}) {
    const AnchorList list = qz::ReadAnchorText(text, "anchor.csv");
    ASSERT_TRUE(list.ok) << text;
    ASSERT_EQ(list.pairs.size(), 3u);
    EXPECT_EQ(list.pairs[0].newName, "M01");
    EXPECT_EQ(list.pairs[0].oldName, "M01");
    EXPECT_EQ(list.pairs[1].newName, "M,03");
    EXPECT_EQ(list.pairs[1].oldName, "OLD03");
    EXPECT_EQ(list.pairs[2].oldName, "M04");
  }
  // One name a line in a .txt file: tab-separated, so a comma belongs to the name.
  const AnchorList names = qz::ReadAnchorText("item\nA, first\nB\n", "anchor.txt");
  ASSERT_TRUE(names.ok);
  ASSERT_EQ(names.pairs.size(), 2u);
  EXPECT_EQ(names.pairs[0].newName, "A, first");
  EXPECT_EQ(names.pairs[1].line, 3);
}

TEST(AnchorFile, ErrorsWithTheirLines) {
  struct Case {
    const char* text;
    std::int32_t line;
    const char* phrase;
  };
  const Case cases[] = {
      {"A\nB\nA\n", 3, "already the new-form name of the anchor item on line 1"},
      {"A,X\nB,X\n", 2, "already the old-form name of the anchor item on line 1"},
      {"A,B,C\n", 1, "3 cells"},
      {",B\n", 1, "column 1 (new form): '' is not an item name"},
      {"A\n\xC0\xAF\n", 2, "not an item name"},
      {"item\n", 0, "no anchor items"},
  };
  for (const Case& c : cases) {
    const AnchorList list = qz::ReadAnchorText(c.text, "anchor.csv");
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(list.ok);
    EXPECT_TRUE(list.pairs.empty());
    ASSERT_FALSE(list.problems.empty());
    EXPECT_EQ(list.problems[0].line, c.line);
    EXPECT_NE(list.problems[0].message.find(c.phrase), std::string::npos)
        << list.problems[0].message;
  }
}

}  // namespace
