// Tests of the item list kept as columns: every item reads back as it was given, whatever the mix
// of models, names and steps, and the columns hold what the items hold.
#include "link/Items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qz::Item;
using qz::ItemList;
using qz::ItemModel;

// The numbers are compared with exact equality, since storing an item must not round it. EXPECT
// rather than ASSERT lets one call report every field that differs.
void ExpectItemsEqual(const Item& got, const Item& want) {
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.a, want.a);
  EXPECT_EQ(got.b, want.b);
  EXPECT_EQ(got.c, want.c);
  EXPECT_EQ(got.model, want.model);
  EXPECT_EQ(got.steps, want.steps);
}

// Every way a list is read gives back `items`: by index, by iterator, as a vector, by column.
void ExpectListHolds(const ItemList& list, const std::vector<Item>& items) {
  // A size that differs ends this function here, because the loop below uses the list's own length
  // to index items and a longer list would read past the end of the vector.
  ASSERT_EQ(list.size(), items.size());
  EXPECT_EQ(list.empty(), items.empty());
  std::size_t i = 0;
  for (const Item& item : list) {
    SCOPED_TRACE("item " + std::to_string(i));
    ExpectItemsEqual(item, items[i]);
    ExpectItemsEqual(list[i], items[i]);
    EXPECT_EQ(list.name(i), items[i].name);
    EXPECT_EQ(list.model(i), items[i].model);
    // An item without steps must report a count of 0 even when its neighbours in the list have
    // some.
    EXPECT_EQ(list.stepCount(i), items[i].steps.size());
    EXPECT_EQ(list.a()[i], items[i].a);
    EXPECT_EQ(list.b()[i], items[i].b);
    EXPECT_EQ(list.c()[i], items[i].c);
    ++i;
  }
  // The loop ends wherever the iterator does, so a range that stops early would pass every check
  // inside it. This count catches that.
  EXPECT_EQ(i, items.size());
  const std::vector<Item> copied = list.Items();
  ASSERT_EQ(copied.size(), items.size());
  for (std::size_t k = 0; k < items.size(); ++k) ExpectItemsEqual(copied[k], items[k]);
}

struct ListCase {
  const char* what;
  std::vector<Item> items;
};

class ItemListHolds : public ::testing::TestWithParam<ListCase> {};

// A list built from a whole vector and one grown item by item are held to the same readings.
TEST_P(ItemListHolds, EveryItemAsGiven) {
  const std::vector<Item>& items = GetParam().items;
  ExpectListHolds(ItemList(items), items);
  ItemList grown;
  for (const Item& item : items) grown.push_back(item);
  ExpectListHolds(grown, items);
}

// Step counts vary along the lists, so an item that took its neighbour's steps would show: the
// last case has 0, 0, 1, 0 and 4. Tests are named by index because GoogleTest allows no spaces or
// commas in a test name.
INSTANTIATE_TEST_SUITE_P(
    Mixes, ItemListHolds,
    ::testing::Values(ListCase{"none", {}},
                      ListCase{"dichotomous, names of every length",
                               {{"", 1.2, -0.8, 0.2},
                                {"M", 0.95, 0.1, 0.18, ItemModel::twoPL},
                                {"a name longer than any small-string buffer holds", 1.0, 2.385,
                                 0.0, ItemModel::onePL}}},
                      ListCase{"the first item polytomous",
                               {{"G", 1.5, 0.0, 0.0, ItemModel::grm, {-1.2, 0.4, 2.0}},
                                {"D", 1.1, 0.3, 0.15},
                                {"P", 1.0, 0.0, 0.0, ItemModel::pcm, {0.8, -0.4}}}},
                      ListCase{"steps only after dichotomous items",
                               {{"D1", 1.1, 0.3, 0.15},
                                {"D2", 0.7, -1.0 / 3.0, 0.0, ItemModel::twoPL},
                                {"C", 0.9, 0.0, 0.0, ItemModel::gpcm, {0.5}},
                                {"D3", 1.3, 0.25, 0.2},
                                {"G", 2.0, 0.0, 0.0, ItemModel::grm, {-2.0, -0.5, 0.5, 2.0}}}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::to_string(info.index); });

TEST(ItemList, AppendsAClassicRowAsA3plItem) {
  // The row is longer than the name. Of its 11 characters the call below passes 8, so the stored
  // name must end at I0000007 without the xyz.
  const char row[] = "I0000007xyz";
  ItemList list;
  list.push_back({"G", 1.5, 0.0, 0.0, ItemModel::grm, {-1.2, 0.4}});
  // Space is reserved while the list already holds an item with steps, so the final check also
  // shows that G survives it.
  list.reserve(3, 16);
  list.AppendThreePL(row, 8, 1.3121, 1.7566, 0.1144);
  ExpectListHolds(list, {{"G", 1.5, 0.0, 0.0, ItemModel::grm, {-1.2, 0.4}},
                         {"I0000007", 1.3121, 1.7566, 0.1144}});
}

TEST(ItemList, ClearEmptiesAndTheListGrowsAgain) {
  ItemList list = {{"G", 1.5, 0.0, 0.0, ItemModel::grm, {-1.2, 0.4}}, {"D", 1.1, 0.3, 0.15}};
  // G's two steps must go with it. If they stayed behind, E could read back with steps it was
  // never given.
  list.clear();
  ExpectListHolds(list, {});
  list.push_back({"E", 0.8, -0.2, 0.1});
  ExpectListHolds(list, {{"E", 0.8, -0.2, 0.1}});
}

}  // namespace
