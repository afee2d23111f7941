/*
 * Pairs each link item with a new-form item by exact name, giving up at the first name not found.
 */
#include "link/input/CommonItemPairs.h"

#include <unordered_map>

namespace qz {

bool PairCommonItems(LinkInput& input, std::string& unpaired) {
  std::unordered_map<std::string, std::size_t> firstOfName;
  for (std::size_t j = 0; j < input.newItems.size(); ++j) {
    // emplace keeps an index already there, so of items with one name the first wins.
    firstOfName.emplace(input.newItems[j].name, j);
  }
  input.newCommon.clear();
  input.newCommon.reserve(input.linkItems.size());
  for (const Item& link : input.linkItems) {
    const auto namesake = firstOfName.find(link.name);
    if (namesake == firstOfName.end()) {
      input.newCommon.clear();
      unpaired = link.name;
      return false;
    }
    input.newCommon.push_back(input.newItems[namesake->second]);
  }
  return true;
}

}  // namespace qz
