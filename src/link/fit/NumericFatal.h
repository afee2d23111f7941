// The classic engine's fatal numeric end (nrerror) as an exception of the modern layer: while a
// FatalEndsThrow lives on a thread, a fatal report on that thread throws NumericFatal instead of
// ending the process, so that the fit it ended can be reported as failed and the others still run.
//
// Module state: none of its own; FatalEndsThrow sets the engine's per-thread fatal handler
// (nrutil.h) for its lifetime and puts the previous one back.
#ifndef QZ_LINK_FIT_NUMERICFATAL_H
#define QZ_LINK_FIT_NUMERICFATAL_H

#include <string>

#include "Numeric/num_recipes/nrutil.h"

namespace qz {

// Thrown out of nrerror while a FatalEndsThrow lives; `message` is the fatal report's text.
struct NumericFatal {
  std::string message;
};

// Installs the throwing handler on this thread for one fit and puts the previous one back.
class FatalEndsThrow {
 public:
  FatalEndsThrow() : previous_(setNumericFatalHandler(Throw)) {}
  ~FatalEndsThrow() { setNumericFatalHandler(previous_); }
  FatalEndsThrow(const FatalEndsThrow&) = delete;
  FatalEndsThrow& operator=(const FatalEndsThrow&) = delete;

 private:
  [[noreturn]] static void Throw(const char* message) { throw NumericFatal{message}; }
  const NumericFatalHandler previous_;
};

}  // namespace qz

#endif  // QZ_LINK_FIT_NUMERICFATAL_H
