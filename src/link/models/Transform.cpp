#include "link/models/Transform.h"

namespace qz {

std::vector<Item> TransformItems(const std::vector<Item>& items, double slope, double intercept) {
  std::vector<Item> carried;
  carried.reserve(items.size());
  for (const Item& item : items) {
    carried.push_back({item.name, item.a / slope, slope * item.b + intercept, item.c});
  }
  return carried;
}

}  // namespace qz
