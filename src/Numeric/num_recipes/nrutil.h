// One-based numeric storage and the fatal numeric report shared by the minimiser, its line search
// and the characteristic-curve driver.
//
// Index base: every vector and matrix made here is addressed from its lower bound (1 throughout
// this program). A vector from dvector(1, n) is one block of n + 1 doubles whose element 0 is a
// spare that is never read or written; a matrix from dmatrix(1, n, 1, m) has a block of n + 1 row
// pointers and a block of n * m + 1 doubles, rows contiguous and m elements apart.
// Module state: the fatal handler installed by setNumericFatalHandler (none by default).
#ifndef QZ_NUMERIC_NUM_RECIPES_NRUTIL_H
#define QZ_NUMERIC_NUM_RECIPES_NRUTIL_H

#include <cstdint>

// Writes the three-line fatal report on standard error, then ends the process with status 1.
// Does not return.
[[noreturn]] void nrerror(const char* message);

// Called by nrerror after its report instead of ending the process; it must not return (a fuzz
// harness throws from it). Null restores the default. Returns the previous handler.
using NumericFatalHandler = void (*)();
NumericFatalHandler setNumericFatalHandler(NumericFatalHandler handler);

// Vector with indices nl..nh; uninitialised. Ends the process through nrerror when the heap is
// exhausted.
double* dvector(std::int32_t nl, std::int32_t nh);
// Releases a vector from dvector(nl, nh); nh is not used.
void free_dvector(double* v, std::int32_t nl, std::int32_t nh);

// Matrix with rows nrl..nrh and columns ncl..nch; uninitialised. Ends the process through nrerror
// when either block cannot be had (a row-pointer block already taken is not released first).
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

// Read-only one-based view of doubles stored from `first`: view[1] is first[0]. One-based routines
// read zero-based columns through it without forming a pointer before the column's start; a dvector
// handle v is viewed as OneBasedArray{v + 1}. A null `first` stands for an absent array.
struct OneBasedArray {
  const double* first = nullptr;
  double operator[](std::int32_t i) const { return first[i - 1]; }
};

#endif  // QZ_NUMERIC_NUM_RECIPES_NRUTIL_H
