// Carrying a form's items to the other scale by linking coefficients.
//
// Index base: items in the order given (file order of $Item_Parameters).
// Module state: none.
#ifndef QZ_LINK_TRANSFORM_H
#define QZ_LINK_TRANSFORM_H

#include "link/LinkModel.h"

namespace qz {

// An item carried from the new scale to the old one by theta_old = slope * theta_new + intercept:
// a / slope, slope * b + intercept (a polytomous item: every step), c unchanged; name, model and
// category count kept.
Item TransformItem(const Item& item, double slope, double intercept);

// Every item carried by TransformItem.
ItemList TransformItems(const ItemList& items, double slope, double intercept);

}  // namespace qz

#endif  // QZ_LINK_TRANSFORM_H
