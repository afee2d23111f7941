#include "link/equating/EquatingChecks.h"

#include <cmath>
#include <cstddef>
#include <map>
#include <sstream>

namespace qz {
namespace {

// Significant digits of a number quoted in a message: enough for any parameter as a file writes it.
constexpr int kMessageDigits = 15;

std::string Number(double value) {
  std::ostringstream text;
  text.precision(kMessageDigits);
  text << value;
  return text.str();
}

// Empty when the item is fit for equating; else what is wrong with it.
std::string ItemFault(const Item& item) {
  if (!std::isfinite(item.a) || !std::isfinite(item.b) || !std::isfinite(item.c)) {
    return "has a parameter that is not a finite number";
  }
  if (item.a <= 0.0) return "has a = " + Number(item.a) + "; equating needs a > 0";
  if (item.c < 0.0 || item.c >= 1.0) {
    return "has c = " + Number(item.c) + "; equating needs 0 <= c < 1";
  }
  return "";
}

bool Differ(double x, double y) { return !(std::fabs(x - y) <= kLinkParameterAgreement); }

const Item* FindByName(const std::vector<Item>& items, const std::string& name) {
  for (const Item& item : items) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

// One warning per name that more than one item of `oldForm` has, in the order of its second
// occurrence: each row is an item of the form, and only the first is matched with a link item.
void WarnOfRepeatedNames(const std::vector<Item>& oldForm, std::vector<std::string>& warnings) {
  std::map<std::string, int> seen;
  for (const Item& item : oldForm) {
    if (++seen[item.name] != 2) continue;
    warnings.push_back("the old form has more than one item named " + item.name +
                       ": each counts as an item of the old form, and a link item is matched "
                       "with the first; give the items different names");
  }
}

}  // namespace

std::string CheckEquatingItems(const std::vector<Item>& items, const std::string& form) {
  if (items.empty()) return "the " + form + " has no items";
  for (const Item& item : items) {
    const std::string fault = ItemFault(item);
    if (!fault.empty()) return "item " + item.name + " of the " + form + " " + fault;
  }
  return "";
}

std::string CheckPopulation(const PointSet& points, const std::string& group) {
  if (points.points.size() != points.weights.size()) {
    return "the " + group + " has " + std::to_string(points.points.size()) + " points but " +
           std::to_string(points.weights.size()) + " weights";
  }
  double total = 0.0;
  for (std::size_t k = 0; k < points.points.size(); k++) {
    if (!std::isfinite(points.points[k]) || !std::isfinite(points.weights[k])) {
      return "the " + group + " has an ability point or weight that is not a finite number";
    }
    if (points.weights[k] < 0.0) {
      return "the " + group + " has a negative weight (" + Number(points.weights[k]) + ")";
    }
    total += points.weights[k];
  }
  if (!(total > 0.0)) return "the weights of the " + group + " sum to 0";
  return "";
}

std::string CheckCoefficients(double slope, double intercept) {
  if (!std::isfinite(slope) || !std::isfinite(intercept) || slope <= 0.0) {
    return "the linking coefficients (A = " + Number(slope) + ", B = " + Number(intercept) +
           ") cannot carry the new form: equating needs a finite A > 0 and a finite B";
  }
  return "";
}

std::string CheckSyntheticWeight(double weight) {
  if (!(weight >= 0.0 && weight <= 1.0)) {
    return "the synthetic weight " + Number(weight) + " lies outside 0..1";
  }
  return "";
}

LinkItemCheck CheckLinkItems(const std::vector<Item>& linkItems, const std::vector<Item>& oldForm) {
  LinkItemCheck check;
  std::string missing;
  for (const Item& link : linkItems) {
    const Item* old = FindByName(oldForm, link.name);
    if (old == nullptr) {
      missing += (missing.empty() ? "" : ", ") + link.name;
      continue;
    }
    if (Differ(link.a, old->a) || Differ(link.b, old->b) || Differ(link.c, old->c)) {
      check.warnings.push_back(
          "link item " + link.name +
          " has other parameters in the old form (a, b, c = " + Number(old->a) + ", " +
          Number(old->b) + ", " + Number(old->c) + ") than among the link items (" +
          Number(link.a) + ", " + Number(link.b) + ", " + Number(link.c) + ")");
    }
  }
  if (!missing.empty()) check.error = "the old form lacks these link items: " + missing;
  WarnOfRepeatedNames(oldForm, check.warnings);
  return check;
}

}  // namespace qz
