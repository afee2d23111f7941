#include "link/models/Transform.h"

#include <utility>

#include "link/models/ItemModels.h"

namespace qz {

Item TransformItem(const Item& item, double slope, double intercept) {
  if (!IsPolytomousModel(item.model)) {
    return {item.name, item.a / slope, slope * item.b + intercept, item.c, item.model};
  }
  // A polytomous item's b-type values are its steps; its unused b and c stay as they are.
  Item polytomous = item;
  polytomous.a = item.a / slope;
  for (double& step : polytomous.steps) step = slope * step + intercept;
  return polytomous;
}

ItemList TransformItems(const ItemList& items, double slope, double intercept) {
  ItemList carried;
  carried.reserve(items.size());
  for (const Item& item : items) carried.push_back(TransformItem(item, slope, intercept));
  return carried;
}

}  // namespace qz
