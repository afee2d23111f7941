#include "link/equating/EquatingChecks.h"

#include <cmath>
#include <cstddef>
#include <map>
#include <sstream>

#include "link/models/ItemModels.h"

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

// Empty when a polytomous item's steps are there, finite and, for a graded-response item,
// increasing (its category probabilities are differences of cumulative curves); else what is
// wrong with them.
std::string StepFault(const Item& item) {
  if (item.steps.empty()) return "has no step parameters; a polytomous item needs at least one";
  for (std::size_t j = 0; j < item.steps.size(); ++j) {
    if (!std::isfinite(item.steps[j])) return "has a step parameter that is not a finite number";
    if (item.model == ItemModel::grm && j > 0 && !(item.steps[j] > item.steps[j - 1])) {
      return "has thresholds " + Number(item.steps[j - 1]) + " and " + Number(item.steps[j]) +
             " out of order; a graded-response item needs b1 < b2 < ...";
    }
  }
  return "";
}

// Empty when the item is fit for equating; else what is wrong with it.
std::string ItemFault(const Item& item) {
  if (IsPolytomousModel(item.model)) {
    const std::string fault = StepFault(item);
    if (!fault.empty()) return fault;
  }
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

// True when the models, the category counts or any step of two items differ.
bool StepsDiffer(const Item& x, const Item& y) {
  if (x.model != y.model || x.steps.size() != y.steps.size()) return true;
  for (std::size_t j = 0; j < x.steps.size(); ++j) {
    if (Differ(x.steps[j], y.steps[j])) return true;
  }
  return false;
}

// What ParameterValues lists: "a, b, c" or, for a polytomous item, "a, steps".
const char* ParameterNames(const Item& item) {
  return IsPolytomousModel(item.model) ? "a, steps" : "a, b, c";
}

// "1, 0, 0.2" (a, b, c), or for a polytomous item "1, -0.5, 0.5" (a, then every step).
std::string ParameterValues(const Item& item) {
  if (!IsPolytomousModel(item.model)) {
    return Number(item.a) + ", " + Number(item.b) + ", " + Number(item.c);
  }
  std::string text = Number(item.a);
  for (const double step : item.steps) text += ", " + Number(step);
  return text;
}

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
    if (Differ(link.a, old->a) || Differ(link.b, old->b) || Differ(link.c, old->c) ||
        StepsDiffer(link, *old)) {
      check.warnings.push_back("link item " + link.name +
                               " has other parameters in the old form (" + ParameterNames(*old) +
                               " = " + ParameterValues(*old) + ") than among the link items (" +
                               ParameterValues(link) + ")");
    }
  }
  if (!missing.empty()) check.error = "the old form lacks these link items: " + missing;
  WarnOfRepeatedNames(oldForm, check.warnings);
  return check;
}

}  // namespace qz
