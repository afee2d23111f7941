// Checks of what an equating run reads, each returning its finding as a value: the items (an
// increasing test characteristic curve and valid response probabilities need a > 0,
// 0 <= c < 1 and, for a polytomous item, finite steps, increasing for a graded-response item), a
// group's ability points, the coefficients, the synthetic weight, and the old
// form's copy of the link items.
//
// Index base: zero-based vectors.
// Module state: none.
#ifndef QZ_LINK_EQUATINGCHECKS_H
#define QZ_LINK_EQUATINGCHECKS_H

#include <string>
#include <vector>

#include "link/LinkModel.h"

namespace qz {

// Link items whose parameters differ by more than this between the two files draw a warning.
constexpr double kLinkParameterAgreement = 1.0e-6;

// Empty when every item has finite a > 0, finite b and finite 0 <= c < 1, and every polytomous
// item at least one step, all finite, a graded-response item's increasing; else an error naming
// the first offending item of `form` ("new form", "old form").
std::string CheckEquatingItems(const std::vector<Item>& items, const std::string& form);

// Empty when the points are finite, the weights finite and non-negative with a positive sum, and
// both have the same length; else an error about `group` ("new group", "old group").
std::string CheckPopulation(const PointSet& points, const std::string& group);

// Empty when slope is finite and positive and intercept finite; else an error.
std::string CheckCoefficients(double slope, double intercept);

// Empty when 0 <= weight <= 1; else an error.
std::string CheckSyntheticWeight(double weight);

// The old form's copy of the link items.
struct LinkItemCheck {
  std::string error;                  // link items missing from the old form, by name
  std::vector<std::string> warnings;  // one per link item whose parameters (model, steps) differ,
                                      // then one per name that several old items have
};
// Finds each of `linkItems` by name (the first namesake) in `oldForm`.
LinkItemCheck CheckLinkItems(const std::vector<Item>& linkItems, const std::vector<Item>& oldForm);

}  // namespace qz

#endif  // QZ_LINK_EQUATINGCHECKS_H
