/*
 * Feeds short texts to qz::ReadOldForm and checks either the items it returns or the one problem
 * it reports. ReadText turns a text into a stream, runs the reader and hands back outcome and
 * items together. The cases fix how header lines steer the reading: a later item section replaces
 * an earlier one, and an unknown header stops it. A failed read must leave no items behind.
 */
#include "link/input/ReadInput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TestSupport.h"

namespace {

struct Read {
  qz::ReadOutcome outcome;
  std::vector<qz::Item> items;
};

// The stream is opened and closed here; the reader only reads from it.
Read ReadText(const std::string& text) {
  Read read;
  std::FILE* stream = qztest::StreamOf(text);
  read.outcome = qz::ReadOldForm(stream, read.items);
  std::fclose(stream);
  return read;
}

TEST(ReadOldForm, ReadsEveryItemWithoutALinkSection) {
  const Read read = ReadText(
      "Old form\n$Item_Parameters\nM01 1.1 -0.55 0.19\nU02 0.87 0.2 0.2\nITEM000012 1.0 0.5 0.2\n");
  ASSERT_TRUE(read.outcome.ok);
  EXPECT_TRUE(read.outcome.problems.empty());
  ASSERT_EQ(read.items.size(), 3u);
  EXPECT_EQ(read.items[0].name, "M01");
  EXPECT_EQ(read.items[0].a, 1.1);
  EXPECT_EQ(read.items[0].b, -0.55);
  EXPECT_EQ(read.items[0].c, 0.19);
  EXPECT_EQ(read.items[1].name, "U02");
  // The classic row rule: a long name is cut after 8 characters and the scan goes on there.
  EXPECT_EQ(read.items[2].name, "ITEM0000");
  // After the name ITEM0000 the rest of the row is "12 1.0 0.5 0.2", so a is 12, b is 1.0, c is
  // 0.5 and the final 0.2 is not used.
  EXPECT_EQ(read.items[2].a, 12.0);
  EXPECT_EQ(read.items[2].c, 0.5);
}

TEST(ReadOldForm, SetsOtherSectionsAsideAndTakesTheLastItemSection) {
  const Read read = ReadText(
      "$Item_Parameters\nA 1 0 0.1\n$Theta_Distribution\n-1 0.5\n1 0.5\n"
      "$Link_Item_Parameters\nZ 1 0 0\n$Item_Parameters\nB 1.2 0.3 0.15\nC 0.8 -0.3 0.2\n");
  ASSERT_TRUE(read.outcome.ok);
  // A from the first section is gone and Z from the link section never joins the items.
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(read.items[0].name, "B");
  EXPECT_EQ(read.items[1].name, "C");
}

TEST(ReadOldForm, AHeaderOfNoKindEndsTheReading) {
  // The broken row would fail the read if it were reached, so success shows that nothing after
  // $Notes is parsed.
  const Read read = ReadText("$Item_Parameters\nA 1 0 0.1\n$Notes\n$Item_Parameters\nbroken row\n");
  ASSERT_TRUE(read.outcome.ok);
  ASSERT_EQ(read.items.size(), 1u);
  EXPECT_EQ(read.items[0].name, "A");
}

struct FailureCase {
  const char* text;
  std::int32_t line;
  const char* fragment;
};

TEST(ReadOldForm, FailuresNameTheSectionsHeaderLine) {
  const FailureCase cases[] = {
      {"", 0, "no section header line"},
      {"just text\nno headers\n", 0, "no section header line"},
      {"$Theta_Distribution\n0 1\n", 0, "no $Item_Parameters section"},
      {"$Notes\n$Item_Parameters\nA 1 0 0\n", 1,
       "no $Item_Parameters section before the header '$Notes', of no known kind"},
      {"$Theta_Distribution\n0 1\n$Item\r\nA 1 0 0\r\n", 3,
       "'$Item\\r', of no known kind, which ends the reading; it ends with a carriage return"},
      {"title\n$Item_Parameters\nA 1 0 0\nB 1 0\n", 2, "item section"},
      {"$Item_Parameters\n$Theta_Distribution\n0 1\n", 1, "item section"},
      {"t\nt\n$Item_Parameters\nA 1 0 0\nB 1 0 0\n$Link_Theta_Distribution\n0 1\nx y\n", 6,
       "ability section"},
      {"$Item_Parameters\nA 1 0 0\n\n$Link_Item_Parameters\nA 1 0 0\n", 1, "item section"},
  };
  for (const FailureCase& given : cases) {
    const Read read = ReadText(given.text);
    EXPECT_FALSE(read.outcome.ok) << given.text;
    // This holds even where the item section was good and a later ability section failed.
    EXPECT_TRUE(read.items.empty()) << given.text;
    // Asserted, not expected, because the next line indexes the first problem.
    ASSERT_EQ(read.outcome.problems.size(), 1u) << given.text;
    const qz::InputProblem& problem = read.outcome.problems[0];
    EXPECT_EQ(problem.severity, qz::InputProblem::Severity::error);
    EXPECT_EQ(problem.line, given.line) << given.text;
    EXPECT_NE(problem.message.find(given.fragment), std::string::npos) << problem.message;
  }
}

}  // namespace
