// One-based numeric storage and the fatal numeric report shared by the minimiser, its line search
// and the characteristic-curve driver.
//
// Index base: every vector and matrix made here is addressed from its lower bound (1 throughout
// this program). A vector from dvector(1, n) is one block of n + 1 doubles whose element 0 is a
// spare that is never read or written; a matrix from dmatrix(1, n, 1, m) has a block of n + 1 row
// pointers and a block of n * m + 1 doubles, rows contiguous and m elements apart.
// Module state: the fatal handler installed by setNumericFatalHandler, one per thread (none by
// default).
#ifndef QZ_NUMERIC_NUM_RECIPES_NRUTIL_H
#define QZ_NUMERIC_NUM_RECIPES_NRUTIL_H

#include <cstdint>

// Without a handler on this thread: writes the three-line fatal report on standard error, then
// ends the process with status 1. With one: writes nothing and calls the handler with `message`.
// Does not return.
[[noreturn]] void nrerror(const char* message);

// The end of nrerror without a handler: the three-line fatal report on standard error, then the
// exit with status 1 (nrexit.cpp). Kept in a file of its own so that a program that must never
// end its process (the R package) links a definition of its own instead.
[[noreturn]] void nrexit(const char* message);

// Called by nrerror with its message instead of the report and the exit; it must not return (a
// caller throws from it to end one fit). Should one return all the same, nrerror writes the report
// and exits as without it. Installed for the calling thread only; null restores the default.
// Returns the thread's previous handler.
using NumericFatalHandler = void (*)(const char* message);
NumericFatalHandler setNumericFatalHandler(NumericFatalHandler handler);

// Vector with indices nl..nh; uninitialised. Ends the process through nrerror when the heap is
// exhausted.
double* dvector(std::int32_t nl, std::int32_t nh);
// Releases a vector from dvector(nl, nh); nh is not used.
void free_dvector(double* v, std::int32_t nl, std::int32_t nh);

// Matrix with rows nrl..nrh and columns ncl..nch; uninitialised. Ends the process through nrerror
// when either block cannot be had (a row-pointer block already taken is released first, so a
// throwing handler leaks nothing).
double** dmatrix(std::int32_t nrl, std::int32_t nrh, std::int32_t ncl, std::int32_t nch);
// Releases the element block, then the row-pointer block; nrh and nch are not used.
void free_dmatrix(double** m, std::int32_t nrl, std::int32_t nrh, std::int32_t ncl,
                  std::int32_t nch);

// The larger of a and b after both are rounded to single precision (to nearest): the rounded a if
// it is strictly greater than the rounded b, else the rounded b. So a NaN a gives b, a NaN b gives
// NaN, and a tie gives b.
float fltmax(double a, double b);

// The square, in double precision, of a rounded to single precision (exact: 24-bit significand).
double fltsqr(double a);

// Owner of one dvector(nl, nh): takes it on construction, releases it on destruction (also when
// a throwing fatal handler unwinds past it).
class OwnedDVector {
 public:
  OwnedDVector(std::int32_t nl, std::int32_t nh) : nl_(nl), nh_(nh), v_(dvector(nl, nh)) {}
  ~OwnedDVector() { free_dvector(v_, nl_, nh_); }
  OwnedDVector(const OwnedDVector&) = delete;
  OwnedDVector& operator=(const OwnedDVector&) = delete;
  // The dvector handle: element nl is get()[nl].
  double* get() const { return v_; }

 private:
  const std::int32_t nl_;
  const std::int32_t nh_;
  double* const v_;
};

// Owner of one dmatrix(nrl, nrh, ncl, nch), released on destruction.
class OwnedDMatrix {
 public:
  OwnedDMatrix(std::int32_t nrl, std::int32_t nrh, std::int32_t ncl, std::int32_t nch)
      : nrl_(nrl), nrh_(nrh), ncl_(ncl), nch_(nch), m_(dmatrix(nrl, nrh, ncl, nch)) {}
  ~OwnedDMatrix() { free_dmatrix(m_, nrl_, nrh_, ncl_, nch_); }
  OwnedDMatrix(const OwnedDMatrix&) = delete;
  OwnedDMatrix& operator=(const OwnedDMatrix&) = delete;
  double** get() const { return m_; }

 private:
  const std::int32_t nrl_, nrh_, ncl_, nch_;
  double** const m_;
};

// Read-only one-based view of doubles stored from `first`: view[1] is first[0]. One-based routines
// read zero-based columns through it without forming a pointer before the column's start; a dvector
// handle v is viewed as OneBasedArray{v + 1}. A null `first` stands for an absent array.
struct OneBasedArray {
  const double* first = nullptr;
  double operator[](std::int32_t i) const { return first[i - 1]; }
};

#endif  // QZ_NUMERIC_NUM_RECIPES_NRUTIL_H
