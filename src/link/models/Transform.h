// Carrying a form's items to the other scale by linking coefficients, and writing them as an
// $Item_Parameters section that both commands read again.
//
// Index base: items in the order given (file order of $Item_Parameters).
// Module state: none.
#ifndef QZ_LINK_TRANSFORM_H
#define QZ_LINK_TRANSFORM_H

#include <string>
#include <vector>

#include "link/LinkModel.h"

namespace qz {

// Every item carried from the new scale to the old one by theta_old = slope * theta_new +
// intercept: a / slope, slope * b + intercept (a polytomous item: every step), c unchanged; names,
// models and category counts kept.
std::vector<Item> TransformItems(const std::vector<Item>& items, double slope, double intercept);

// `value` with 17 significant digits (%.17g), which read back as the same double.
std::string RoundTrip(double value);

// The items as a "$Item_Parameters" section: one row per item, its name then a, b and c with 17
// significant digits, so the reader gets the same doubles back. A name that begins with '$' is
// indented by a blank, since a row that begins with '$' would be read as a header.
std::string ItemParametersSection(const std::vector<Item>& items);

}  // namespace qz

#endif  // QZ_LINK_TRANSFORM_H
