/*
 * Stores items as parallel columns and rebuilds an Item by value whenever one is read. Names and
 * steps lie end to end in shared buffers, so an item's stretch runs from the previous item's end
 * to its own. Every append goes through AppendColumns, and the step ends must then be brought
 * level with the columns, unless no item has steps yet.
 */
#include "link/Items.h"

#include <limits>
#include <stdexcept>

namespace qz {
namespace {

// The end of the next stretch of `count` entries after `used`, checked to fit the 32-bit ends.
std::uint32_t EndAfter(std::size_t used, std::size_t count, const char* what) {
  constexpr std::size_t kMaxEnd = std::numeric_limits<std::uint32_t>::max();
  // Subtracting keeps the test from wrapping; `used` passed the same check on an earlier append,
  // so it never exceeds kMaxEnd.
  if (count > kMaxEnd - used) throw std::length_error(std::string("an item list's ") + what);
  return static_cast<std::uint32_t>(used + count);
}

}  // namespace

ItemList::ItemList(const std::vector<Item>& items) {
  reserve(items.size());
  for (const Item& item : items) push_back(item);
}

ItemList::ItemList(std::initializer_list<Item> items) {
  reserve(items.size());
  for (const Item& item : items) push_back(item);
}

const Item ItemList::operator[](std::size_t i) const {
  const std::string_view itemName = name(i);
  return Item(std::string(itemName), a_[i], b_[i], c_[i], models_[i],
              std::vector<double>(steps_.begin() + static_cast<std::ptrdiff_t>(StepStart(i)),
                                  steps_.begin() + static_cast<std::ptrdiff_t>(StepEnd(i))));
}

std::vector<Item> ItemList::Items() const {
  std::vector<Item> items;
  items.reserve(size());
  for (const Item& item : *this) items.push_back(item);
  return items;
}

void ItemList::reserve(std::size_t n, std::size_t nameBytes) {
  names_.reserve(nameBytes);
  nameEnds_.reserve(n);
  a_.reserve(n);
  b_.reserve(n);
  c_.reserve(n);
  models_.reserve(n);
}

void ItemList::AppendColumns(const char* itemName, std::size_t nameSize, double a, double b,
                             double c, ItemModel model) {
  const std::uint32_t nameEnd = EndAfter(names_.size(), nameSize, "names");
  names_.append(itemName, nameSize);
  nameEnds_.push_back(nameEnd);
  a_.push_back(a);
  b_.push_back(b);
  c_.push_back(c);
  models_.push_back(model);
}

void ItemList::push_back(const Item& item) {
  // Checked before any column grows, so a list too long for its steps throws with its columns
  // still of equal length.
  const std::uint32_t stepEnd = EndAfter(steps_.size(), item.steps.size(), "steps");
  AppendColumns(item.name.data(), item.name.size(), item.a, item.b, item.c, item.model);
  steps_.insert(steps_.end(), item.steps.begin(), item.steps.end());
  if (stepEnds_.empty() && stepEnd == 0) return;
  // After two 3PL items, a first item with 3 steps turns the empty stepEnds_ into {0, 0, 3}. Once
  // the ends exist, this resize changes nothing.
  stepEnds_.resize(a_.size() - 1, 0);  // the items before the first with steps have none
  stepEnds_.push_back(stepEnd);
}

void ItemList::AppendThreePL(const char* itemName, std::size_t nameSize, double a, double b,
                             double c) {
  AppendColumns(itemName, nameSize, a, b, c, ItemModel::threePL);
  // Repeating the last end gives the item an empty stretch: {0, 0, 3} becomes {0, 0, 3, 3}, a step
  // count of 0.
  if (!stepEnds_.empty()) stepEnds_.push_back(stepEnds_.back());
}

void ItemList::clear() { *this = ItemList(); }

}  // namespace qz
