#include "Numeric/num_recipes/lnsrch.h"

#include <cmath>

#include "Numeric/num_recipes/nrutil.h"

namespace {

// Fraction of the decrease promised by the directional derivative that a trial must achieve.
constexpr double decreaseFactor = 1.0e-8;
// Relative change of every coordinate below which the step counts as too small.
constexpr double lambdaTolerance = 2.0e-6;
// A cubic step is at most this fraction of the current multiplier ...
constexpr double cubicStepCap = 0.5;
// ... and every backtrack at least this fraction.
constexpr double backtrackFloor = 0.1;

}  // namespace

// Symbols: lambda the step multiplier along p, dirDeriv = g . p the slope at lambda = 0,
// f(lambda) the objective at xold + lambda * p.
void lnsrch(std::int32_t n, const double xold[], double fold, const double g[], double p[],
            double x[], double* f, double stpmax, std::int32_t* check, ObjectiveFunction func) {
  *check = 0;

  double sum = 0.0;
  for (std::int32_t i = 1; i <= n; i++) sum += p[i] * p[i];
  sum = std::sqrt(sum);
  if (sum > stpmax) {
    for (std::int32_t i = 1; i <= n; i++) p[i] *= stpmax / sum;
  }

  double dirDeriv = 0.0;
  for (std::int32_t i = 1; i <= n; i++) dirDeriv += g[i] * p[i];

  double test = 0.0;
  for (std::int32_t i = 1; i <= n; i++) {
    const double temp = std::fabs(p[i]) / fltmax(std::fabs(xold[i]), 1.0);
    if (temp > test) test = temp;
  }
  const double lambdaMin = lambdaTolerance / test;

  double lambda = 1.0;
  double lambdaPrev = 0.0;
  double fPrev = 0.0;
  for (;;) {
    for (std::int32_t i = 1; i <= n; i++) x[i] = xold[i] + lambda * p[i];
    *f = func(x);

    // step too small: give the point back unchanged. A multiplier that no longer changes counts
    // the same: it sticks at 0 when an infinite direction leaves lambdaMin at 0, or at infinity
    // after an overflowing estimate, and the search would repeat its last trial forever.
    if (lambda < lambdaMin || lambda == lambdaPrev) {
      for (std::int32_t i = 1; i <= n; i++) x[i] = xold[i];
      *check = 1;
      return;
    }
    // sufficient decrease
    if (*f <= fold + decreaseFactor * lambda * dirDeriv) return;

    double lambdaNew;
    if (lambda == 1.0) {
      // minimiser of the quadratic through f(0), f'(0) and f(1)
      lambdaNew = -dirDeriv / (2.0 * (*f - fold - dirDeriv));
    } else {
      // minimiser of the cubic through f(0), f'(0) and the last two trials
      const double rhs1 = *f - fold - lambda * dirDeriv;
      const double rhs2 = fPrev - fold - lambdaPrev * dirDeriv;
      const double a =
          (rhs1 / (lambda * lambda) - rhs2 / (lambdaPrev * lambdaPrev)) / (lambda - lambdaPrev);
      const double bcoef =
          (-lambdaPrev * rhs1 / (lambda * lambda) + lambda * rhs2 / (lambdaPrev * lambdaPrev)) /
          (lambda - lambdaPrev);
      if (a == 0.0) {
        lambdaNew = -dirDeriv / (2.0 * bcoef);
      } else {
        const double disc = bcoef * bcoef - 3.0 * a * dirDeriv;
        if (disc < 0.0) nrerror("Roundoff problem in lnsrch.");
        lambdaNew = (-bcoef + std::sqrt(disc)) / (3.0 * a);
      }
      if (lambdaNew > cubicStepCap * lambda) lambdaNew = cubicStepCap * lambda;
    }
    lambdaPrev = lambda;
    fPrev = *f;
    lambda = fltmax(lambdaNew, backtrackFloor * lambda);
    // A backtrack that comes back to the full step would repeat the first trial, whose outcome is
    // known, and the search would cycle forever (on an ascent direction, f(1) - fold = dirDeriv / 2
    // makes the quadratic estimate exactly 1): take half the full step instead.
    if (lambda == 1.0) lambda = cubicStepCap;
  }
}
