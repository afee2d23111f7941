// Tests of matching the common items of two item tables: shared names in the old table's order,
// an anchor's pairs with renamed items, and the errors for a model, a category count or an anchor
// name that does not match.
#include "link/input/CommonItems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/input/CsvRecords.h"

namespace {

using qz::CommonItems;
using qz::ItemTable;

ItemTable Table(const std::string& rows, const std::string& file) {
  const ItemTable table = qz::ReadItemTableText("item,model,a,b,b1,b2,b3,c\n" + rows, file);
  EXPECT_TRUE(table.ok) << file;
  return table;
}

// Reduces a match to (new index, old index) pairs, the new form first, in the order the match
// returned them.
std::vector<std::pair<std::size_t, std::size_t>> Pairs(const CommonItems& common) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (const qz::CommonItem& item : common.items) pairs.emplace_back(item.newIndex, item.oldIndex);
  return pairs;
}

const ItemTable& NewForm() {
  // Parsed once and shared by the tests. The row at index k is line k + 2 of new.csv: C1 has index
  // 1 and is cited as new.csv:3.
  static const ItemTable table = Table(
      "N1,2PL,1,0,,,,\nC1,3PL,1,0.5,,,,0.2\nG1,GRM,1,,-1,0,1,\nC2,2PL,1,1,,,,\nP1,GPCM,1,,0,1,,\n",
      "new.csv");
  return table;
}

TEST(CommonItems, SharedNamesInTheOldTablesOrder) {
  const ItemTable oldForm =
      Table("C2,2PL,1.1,0.9,,,,\nO1,2PL,1,0,,,,\nG1,GRM,1.2,,-0.5,0.5,1.5,\nC1,3PL,1,0.4,,,,0.1\n",
            "old.csv");
  const CommonItems common = qz::MatchCommonItems(NewForm(), oldForm);
  ASSERT_TRUE(common.ok);
  EXPECT_TRUE(common.problems.empty());
  // The pairs run by old index 0, 2, 3, while the new indexes 3, 2, 1 come out reversed. O1 at old
  // index 1 has no partner and leaves a gap, and N1 and P1 are left out in the same way.
  const std::vector<std::pair<std::size_t, std::size_t>> want = {{3, 0}, {2, 2}, {1, 3}};
  EXPECT_EQ(Pairs(common), want);
}

TEST(CommonItems, AnAnchorRestrictsAndRenames) {
  const ItemTable oldForm =
      Table("X2,2PL,1,1,,,,\nC1,3PL,1,0.4,,,,0.1\nC2,2PL,1,0,,,,\n", "old.csv");
  // One name on a line stands for both forms; two names are the new form's and then the old
  // form's. C2 must therefore pair with X2, although the old form also has an item named C2.
  const qz::AnchorList anchor = qz::ReadAnchorText("C1\nC2,X2\n", "anchor.csv");
  ASSERT_TRUE(anchor.ok);
  const CommonItems common = qz::MatchCommonItems(NewForm(), oldForm, &anchor);
  ASSERT_TRUE(common.ok);
  // The old table's order holds here too: X2 is old row 0, so its pair comes first although the
  // anchor lists C1 first.
  const std::vector<std::pair<std::size_t, std::size_t>> want = {{3, 0}, {1, 1}};
  EXPECT_EQ(Pairs(common), want);
}

TEST(CommonItems, MismatchesAreErrorsNamingTheItem) {
  struct Case {
    const char* oldRows;
    const char* printed;  // the first problem as the command prints it
  };
  const Case cases[] = {
      {"C1,2PL,1,0.4,,,,\n",
       "old.csv:2: the common item 'C1' is 2PL here and 3PL on the new form (new.csv:3): a common "
       "item needs one model on both forms"},
      {"G1,GPCM,1,,-1,0,1,\n",
       "old.csv:2: the common item 'G1' is GPCM here and GRM on the new "
       "form (new.csv:4)"},
      {"X,2PL,1,0,,,,\nP1,GPCM,1,,0,1,2,\n",
       "old.csv:3: the common item 'P1' has 4 categories here and 3 on the new form (new.csv:6)"},
      {"O1,2PL,1,0,,,,\n", "old.csv: no item of this form is on the new form (new.csv)"},
  };
  for (const Case& c : cases) {
    const CommonItems common = qz::MatchCommonItems(NewForm(), Table(c.oldRows, "old.csv"));
    SCOPED_TRACE(c.oldRows);
    EXPECT_FALSE(common.ok);
    // One mismatch empties the whole match, so a caller gets no partial list of pairs.
    EXPECT_TRUE(common.items.empty());
    ASSERT_FALSE(common.problems.empty());
    const std::string printed =
        qz::FormatProblem(common.problems[0].file, common.problems[0].problem);
    // Compares only the beginning, so a case may give a shortened message, as the one for G1 does.
    EXPECT_EQ(printed.rfind(c.printed, 0), 0u) << printed;
  }
}

TEST(CommonItems, AnAnchorNameMissingFromAFormIsAnError) {
  const ItemTable oldForm = Table("C1,3PL,1,0.4,,,,0.1\nC2,2PL,1,0,,,,\n", "old.csv");
  const qz::AnchorList anchor = qz::ReadAnchorText("C1\nZZ,C2\nC2,YY\n", "anchor.csv");
  ASSERT_TRUE(anchor.ok);
  const CommonItems common = qz::MatchCommonItems(NewForm(), oldForm, &anchor);
  EXPECT_FALSE(common.ok);
  ASSERT_EQ(common.problems.size(), 2u);
  EXPECT_EQ(qz::FormatProblem(common.problems[0].file, common.problems[0].problem),
            "anchor.csv:2: the anchor item 'ZZ' is not on the new form (new.csv)");
  EXPECT_EQ(qz::FormatProblem(common.problems[1].file, common.problems[1].problem),
            "anchor.csv:3: the anchor item 'YY' is not on the old form (old.csv)");
}

}  // namespace
