// Tests of the items writer: the written section read back by the reader to the same doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "link/input/ReadInput.h"
#include "qzlink/Writers.h"

namespace {

// Reads a section back with the classic reader's walk (as an old form: no link section needed,
// and none of qzlink's ranges applied, so that every double the writer wrote comes back).
std::vector<qz::Item> ReadBack(const std::string& section) {
  std::FILE* stream = qztest::StreamOf(section);
  std::vector<qz::Item> items;
  const qz::ReadOutcome outcome = qz::ReadOldForm(stream, items);
  std::fclose(stream);
  EXPECT_TRUE(outcome.ok) << section;
  EXPECT_TRUE(outcome.problems.empty()) << outcome.problems.at(0).message;
  return items;
}

TEST(ItemsWriter, SectionReadsBackToTheSameDoubles) {
  const std::vector<qz::Item> items = {{"M01", 1.0 / 3.0, -2.0 / 7.0, 0.1},
                                       {"$ODD", 1e-300, 123456789.125, 0.0},
                                       {"LONGNAME", std::nextafter(1.0, 2.0), -0.0, 0.2}};
  const std::string section = qz::ItemParametersSection(items);
  EXPECT_EQ(section.rfind("$Item_Parameters\n", 0), 0u);
  EXPECT_NE(section.find("\n $ODD "), std::string::npos) << section;
  const std::vector<qz::Item> back = ReadBack(section);
  ASSERT_EQ(back.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(back[i].name, items[i].name);
    EXPECT_EQ(back[i].a, items[i].a) << i;
    EXPECT_EQ(back[i].b, items[i].b) << i;
    EXPECT_EQ(back[i].c, items[i].c) << i;
  }
  EXPECT_TRUE(std::signbit(back[2].b));
}

TEST(ItemsWriter, NonFiniteValuesAreWrittenAsTheReaderReadsThem) {
  const std::vector<qz::Item> items = {
      {"M01", std::numeric_limits<double>::infinity(), std::nan(""), 0.2}};
  const std::vector<qz::Item> back = ReadBack(qz::ItemParametersSection(items));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(std::isinf(back[0].a));
  EXPECT_TRUE(std::isnan(back[0].b));
}

}  // namespace
