/*
 * Allocates and releases one-based vectors and matrices with malloc and free, shifting each
 * pointer so that callers index from their own lower bound. The release functions undo that shift,
 * so they need the lower bounds given at allocation. A failed allocation goes through nrerror,
 * which tries the calling thread's handler before ending the process.
 */
#include "Numeric/num_recipes/nrutil.h"

#include <cstdlib>

namespace {

// Set by setNumericFatalHandler for its thread; null means nrerror ends the process itself.
thread_local NumericFatalHandler fatalHandler = nullptr;

}  // namespace

void nrerror(const char* message) {
  if (fatalHandler != nullptr) fatalHandler(message);
  nrexit(message);
}

NumericFatalHandler setNumericFatalHandler(NumericFatalHandler handler) {
  const NumericFatalHandler previous = fatalHandler;
  fatalHandler = handler;
  return previous;
}

double* dvector(std::int32_t nl, std::int32_t nh) {
  // One spare element, then elements nl..nh; the handle addresses the spare as v[nl - 1].
  const std::size_t count = static_cast<std::size_t>(static_cast<std::int64_t>(nh) - nl + 2);
  auto* block = static_cast<double*>(std::malloc(count * sizeof(double)));
  if (block == nullptr) nrerror("allocation failure in dvector()");
  // With nl = 1 the shift is zero: dvector(1, 5) takes six doubles and v[1] is the second.
  return block - (nl - 1);
}

void free_dvector(double* v, std::int32_t nl, std::int32_t /*nh*/) { std::free(v + (nl - 1)); }

double** dmatrix(std::int32_t nrl, std::int32_t nrh, std::int32_t ncl, std::int32_t nch) {
  const std::int64_t nrow = static_cast<std::int64_t>(nrh) - nrl + 1;
  const std::int64_t ncol = static_cast<std::int64_t>(nch) - ncl + 1;

  auto* rows =
      static_cast<double**>(std::malloc(static_cast<std::size_t>(nrow + 1) * sizeof(double*)));
  if (rows == nullptr) nrerror("allocation failure 1 in matrix()");
  double** m = rows + 1 - nrl;

  auto* elements =
      static_cast<double*>(std::malloc(static_cast<std::size_t>(nrow * ncol + 1) * sizeof(double)));
  if (elements == nullptr) {
    std::free(rows);
    nrerror("allocation failure 2 in matrix()");
  }
  // dmatrix(1, 2, 1, 3) takes seven doubles; m[2] starts three past m[1], so m[2][3] is the last.
  m[nrl] = elements + 1 - ncl;

  for (std::int32_t i = nrl + 1; i <= nrh; i++) m[i] = m[i - 1] + ncol;
  return m;
}

void free_dmatrix(double** m, std::int32_t nrl, std::int32_t /*nrh*/, std::int32_t ncl,
                  std::int32_t /*nch*/) {
  // The element block is reached through m[nrl], so it must go before the row pointers.
  std::free(m[nrl] + ncl - 1);
  std::free(m + nrl - 1);
}

float fltmax(double a, double b) {
  const float fa = static_cast<float>(a);
  const float fb = static_cast<float>(b);
  return fa > fb ? fa : fb;
}

double fltsqr(double a) {
  const double rounded = static_cast<float>(a);
  return rounded * rounded;
}
