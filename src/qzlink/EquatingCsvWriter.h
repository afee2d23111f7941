// The CSV form of an equating run, for machines: one header line, then one line per score from 0
// to the larger form's item count, keyed by the score. A line carries the conversion of a
// new-form score and, with observed-score equating, the probability of the score on each form in
// the synthetic population; cells that do not apply to a score are empty. Numbers are written
// with 17 significant digits, so they read back to the same double.
//
// Module state: none.
#ifndef QZ_QZLINK_EQUATINGCSVWRITER_H
#define QZ_QZLINK_EQUATINGCSVWRITER_H

#include <string>

#include "link/equating/EquatingModel.h"

namespace qz {

// The whole CSV text, lines ended by a line feed.
std::string EquatingCsv(const EquatingResult& result);

}  // namespace qz

#endif  // QZ_QZLINK_EQUATINGCSVWRITER_H
