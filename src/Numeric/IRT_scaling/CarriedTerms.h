// What both characteristic-curve criteria keep between the evaluations of one fit: the
// coefficients their stored per-point terms were carried to, compared bit for bit, so that an
// evaluation or a gradient at the same coefficients reuses the terms instead of computing them
// again; and the owner of their per-fit storage block.
//
// Module state: none.
#ifndef QZ_NUMERIC_IRT_SCALING_CARRIEDTERMS_H
#define QZ_NUMERIC_IRT_SCALING_CARRIEDTERMS_H

#include <cstdlib>
#include <cstring>
#include <memory>

// The coefficients (B, A) the stored terms belong to.
class CarriedCoefficients {
 public:
  // True when the stored terms were carried to exactly B, A.
  bool Hold(double B, double A) const {
    const double point[2] = {B, A};
    return carried_ && std::memcmp(point, at_, sizeof point) == 0;
  }
  // The terms are now carried to B, A; the gradient's terms are not yet.
  void Carry(double B, double A) {
    carried_ = true;
    gradientKept_ = false;
    at_[0] = B;
    at_[1] = A;
  }
  // The gradient's per-point terms belong to the carried coefficients too.
  bool GradientKept() const { return gradientKept_; }
  void KeepGradient() { gradientKept_ = true; }

 private:
  bool carried_ = false;
  bool gradientKept_ = false;
  double at_[2] = {0.0, 0.0};  // B, A
};

// Frees a block taken with std::malloc.
struct FreeDeleter {
  void operator()(double* block) const { std::free(block); }
};
using MallocBlock = std::unique_ptr<double, FreeDeleter>;

#endif  // QZ_NUMERIC_IRT_SCALING_CARRIEDTERMS_H
