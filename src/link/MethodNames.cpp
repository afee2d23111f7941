// Display names and short keys of the methods.
#include "link/MethodNames.h"

namespace qz {

// With no default label, compilers that check enum switches can warn about a method left out here;
// a value outside the four cases gets "?".
const char* MethodDisplayName(Method method) {
  switch (method) {
    case Method::stockingLord: return "Stocking-Lord";
    case Method::haebara: return "Haebara";
    case Method::meanMean: return "Mean/Mean";
    case Method::meanSigma: return "Mean/Sigma";
  }
  return "?";
}

// Same fallback of "?", so the result is never null.
const char* MethodKey(Method method) {
  switch (method) {
    case Method::stockingLord: return "sl";
    case Method::haebara: return "hb";
    case Method::meanMean: return "mm";
    case Method::meanSigma: return "ms";
  }
  return "?";
}

}  // namespace qz
