#include "link/models/Transform.h"

#include <utility>

#include "link/models/ItemModels.h"

namespace qz {

std::vector<Item> TransformItems(const std::vector<Item>& items, double slope, double intercept) {
  std::vector<Item> carried;
  carried.reserve(items.size());
  for (const Item& item : items) {
    if (!IsPolytomousModel(item.model)) {
      carried.push_back(
          {item.name, item.a / slope, slope * item.b + intercept, item.c, item.model});
      continue;
    }
    // A polytomous item's b-type values are its steps; its unused b and c stay as they are.
    Item polytomous = item;
    polytomous.a = item.a / slope;
    for (double& step : polytomous.steps) step = slope * step + intercept;
    carried.push_back(std::move(polytomous));
  }
  return carried;
}

}  // namespace qz
