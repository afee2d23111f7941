#include "ExpCount.h"

namespace {
thread_local std::uint64_t expCalls = 0;
}  // namespace

std::uint64_t ExpCalls() { return expCalls; }

// The linker sends every reference to exp here (-Wl,--wrap=exp).
extern "C" double __wrap_exp(double x) {
  ++expCalls;
  return __real_exp(x);
}
