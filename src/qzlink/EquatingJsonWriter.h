// The JSON form of an equating run, for machines: the settings, the coefficients, the conversion
// table (one object per new-form score) and both forms' score distributions in the synthetic
// population. Numbers are written so that they read back to the same double.
//
// Module state: none.
#ifndef QZ_QZLINK_EQUATINGJSONWRITER_H
#define QZ_QZLINK_EQUATINGJSONWRITER_H

#include <string>

#include "link/equating/EquatingModel.h"

namespace qz {

// One JSON document, indented, ending with a line feed. Members of a method that did not run are
// absent; a row's "theta" is null where the rule is not "curve".
std::string EquatingJson(const EquatingResult& result);

}  // namespace qz

#endif  // QZ_QZLINK_EQUATINGJSONWRITER_H
