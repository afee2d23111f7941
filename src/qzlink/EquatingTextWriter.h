// The text form of an equating run, for a person: what was equated and how, then the conversion
// table with its columns aligned, one row per new-form score, and a legend of the rules.
//
// Module state: none.
#ifndef QZ_QZLINK_EQUATINGTEXTWRITER_H
#define QZ_QZLINK_EQUATINGTEXTWRITER_H

#include <string>

#include "link/equating/EquatingModel.h"

namespace qz {

// The whole text, ending with a line feed. Computes nothing: every number comes from `result`.
std::string EquatingText(const EquatingResult& result);

}  // namespace qz

#endif  // QZ_QZLINK_EQUATINGTEXTWRITER_H
