// Counting the exponentials the library computes, in the benchmark program only: it is linked with
// -Wl,--wrap=exp, so every call of exp from the objects linked into it (the library's included)
// goes through a wrapper that counts it on the calling thread before calling the C library's.
// qz and the tests are linked without the wrapper and count nothing.
//
// Index base: none.
// Module state: one counter per thread.
#ifndef QZ_BENCHMARKS_EXPCOUNT_H
#define QZ_BENCHMARKS_EXPCOUNT_H

#include <cstdint>

// exp calls made on this thread so far.
std::uint64_t ExpCalls();

// The C library's exp itself, uncounted: the floor the criteria are measured against.
extern "C" double __real_exp(double x);

#endif  // QZ_BENCHMARKS_EXPCOUNT_H
