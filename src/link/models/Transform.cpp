#include "link/models/Transform.h"

#include <cstdio>
#include <utility>

#include "link/models/ItemModels.h"

namespace qz {
namespace {

// Significant digits that carry any double through text and back unchanged.
constexpr int kRoundTripDigits = 17;

}  // namespace

std::string RoundTrip(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", kRoundTripDigits, value);
  return text;
}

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

std::string ItemParametersSection(const std::vector<Item>& items) {
  std::string section = "$Item_Parameters\n";
  for (const Item& item : items) {
    if (!item.name.empty() && item.name[0] == '$') section += ' ';
    section += item.name + ' ' + RoundTrip(item.a) + ' ' + RoundTrip(item.b) + ' ' +
               RoundTrip(item.c) + '\n';
  }
  return section;
}

}  // namespace qz
