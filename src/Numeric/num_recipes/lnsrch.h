// Backtracking line search along a direction, the step rule of the quasi-Newton minimiser.
//
// Index base: every vector is one-based, elements 1..n (element 0 is never read).
// Module state: none.
#ifndef QZ_NUMERIC_NUM_RECIPES_LNSRCH_H
#define QZ_NUMERIC_NUM_RECIPES_LNSRCH_H

#include <cstdint>

// Objective of n variables at the one-based point p.
using ObjectiveFunction = double (*)(const double p[]);

// Finds x = xold + lambda * p with f(x) <= fold + 1e-8 * lambda * (g . p), trying lambda = 1 and
// then quadratic and cubic backtracks.
//   xold, fold, g: in; the point, its value and its gradient.
//   p: in/out; the direction, scaled in place to length stpmax when it is longer.
//   x, f: out; the last trial point and its value.
//   check: out; 0 on sufficient decrease, 1 when the step became too small (x is then xold and f
//   the value of the last, rejected trial).
// Ends the process through nrerror ("Roundoff problem in lnsrch.") when the cubic model breaks
// down.
void lnsrch(std::int32_t n, const double xold[], double fold, const double g[], double p[],
            double x[], double* f, double stpmax, std::int32_t* check, ObjectiveFunction func);

#endif  // QZ_NUMERIC_NUM_RECIPES_LNSRCH_H
