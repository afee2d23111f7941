// BFGS quasi-Newton minimiser over a smooth function of n variables with an analytic gradient.
//
// Index base: p and the vectors handed to the callbacks are one-based, elements 1..n.
// Module state: none; work storage is taken on entry and released before every return.
#ifndef QZ_NUMERIC_NUM_RECIPES_DFPMIN_H
#define QZ_NUMERIC_NUM_RECIPES_DFPMIN_H

#include <cstdint>

#include "Numeric/num_recipes/lnsrch.h"

// Fills g[1..n] with the gradient at the one-based point p.
using GradientFunction = void (*)(const double p[], double g[]);

// Minimises func from p.
//   p: in/out; the starting point, then the last point the line search accepted.
//   gtol: in; tolerance of the gradient test.
//   iter: out; the iteration (1..50) in which a convergence test passed.
//   fret: out; the value returned by the last line search.
// Ends the process through nrerror ("too many iterations in dfpmin") when neither the step test nor
// the gradient test passes within 50 iterations.
void dfpmin(double p[], std::int32_t n, double gtol, std::int32_t* iter, double* fret,
            ObjectiveFunction func, GradientFunction dfunc);

#endif  // QZ_NUMERIC_NUM_RECIPES_DFPMIN_H
