// The words the equating writers share: the rule of a true-score row and the source of a group's
// ability points, as the text, JSON and CSV outputs spell them.
//
// Module state: none.
#ifndef QZ_QZLINK_EQUATINGLABELS_H
#define QZ_QZLINK_EQUATINGLABELS_H

#include "link/equating/EquatingModel.h"

namespace qz {

// "linear" (chance-level linear rule), "curve" (inverse of the test characteristic curve),
// "perfect" (the top score).
const char* TrueScoreRuleLabel(TrueScoreRule rule);

// "input" (the input's ability section) or "quadrature" (the default quadrature).
const char* GroupSourceLabel(PointSource source);

}  // namespace qz

#endif  // QZ_QZLINK_EQUATINGLABELS_H
