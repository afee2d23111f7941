// Display names of the four methods, for the messages the diagnostics compose and the writers.
//
// Module state: none.
#ifndef QZ_LINK_METHODNAMES_H
#define QZ_LINK_METHODNAMES_H

#include "link/LinkModel.h"

namespace qz {

// "Stocking-Lord", "Haebara", "Mean/Mean", "Mean/Sigma".
const char* MethodDisplayName(Method method);

// The short option spelling: "sl", "hb", "mm", "ms".
const char* MethodKey(Method method);

}  // namespace qz

#endif  // QZ_LINK_METHODNAMES_H
