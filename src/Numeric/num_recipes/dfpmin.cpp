#include "Numeric/num_recipes/dfpmin.h"

#include <cmath>

#include "Numeric/num_recipes/nrutil.h"

namespace {

// Iterations after which the run ends the process.
constexpr std::int32_t maxIterations = 50;
// Step test: every coordinate moved by less than this, relative to max(|p[i]|, 1).
constexpr double stepTolerance = 6.0e-6;
// Update guard: update only when fac^2 > updateEpsilon * sumdg * sumxi.
constexpr double updateEpsilon = 3.0e-6;
// Largest step length: this multiple of max(|p|, n) at the start.
constexpr double maxStepScale = 100.0;

// Work storage of one run, taken in the order dg, g, hdg, hinv, xnew, xi and given back in the
// reverse order; members own their blocks, so a fatal end that throws while a later block is
// being taken releases the earlier ones.
struct WorkStorage {
  explicit WorkStorage(std::int32_t n)
      : dg(1, n), g(1, n), hdg(1, n), hinv(1, n, 1, n), xnew(1, n), xi(1, n) {}

  OwnedDVector dg;    // previous gradient, then y = its change, then the update vector
  OwnedDVector g;     // gradient at p
  OwnedDVector hdg;   // hinv * y
  OwnedDMatrix hinv;  // inverse-Hessian approximation
  OwnedDVector xnew;  // point returned by the line search
  OwnedDVector xi;    // search direction, then s = the step just taken
};

}  // namespace

void dfpmin(double p[], std::int32_t n, double gtol, std::int32_t* iter, double* fret,
            ObjectiveFunction func, GradientFunction dfunc) {
  WorkStorage work(n);
  double* const dg = work.dg.get();
  double* const g = work.g.get();
  double* const hdg = work.hdg.get();
  double** const hinv = work.hinv.get();
  double* const xnew = work.xnew.get();
  double* const xi = work.xi.get();

  double fcur = func(p);
  dfunc(p, g);

  double sum = 0.0;
  for (std::int32_t i = 1; i <= n; i++) {
    for (std::int32_t j = 1; j <= n; j++) hinv[i][j] = 0.0;
    hinv[i][i] = 1.0;
    xi[i] = -g[i];
    sum += p[i] * p[i];
  }
  const double stpmax = maxStepScale * fltmax(std::sqrt(sum), static_cast<double>(n));

  for (std::int32_t its = 1; its <= maxIterations; its++) {
    *iter = its;
    std::int32_t check;  // the line search's flag; a too-small step shows as a zero step below
    lnsrch(n, p, fcur, g, xi, xnew, fret, stpmax, &check, func);
    fcur = *fret;
    for (std::int32_t i = 1; i <= n; i++) {
      xi[i] = xnew[i] - p[i];
      p[i] = xnew[i];
    }

    // step test
    double test = 0.0;
    for (std::int32_t i = 1; i <= n; i++) {
      const double temp = std::fabs(xi[i]) / fltmax(std::fabs(p[i]), 1.0);
      if (temp > test) test = temp;
    }
    if (test < stepTolerance) return;

    for (std::int32_t i = 1; i <= n; i++) dg[i] = g[i];
    dfunc(p, g);

    // gradient test, relative to max(fret, 1) with fret's sign
    const double den = fltmax(*fret, 1.0);
    test = 0.0;
    for (std::int32_t i = 1; i <= n; i++) {
      const double temp = std::fabs(g[i]) * fltmax(std::fabs(p[i]), 1.0) / den;
      if (temp > test) test = temp;
    }
    if (test < gtol) return;

    // y = g_{k+1} - g_k
    for (std::int32_t i = 1; i <= n; i++) dg[i] = g[i] - dg[i];
    // hdg = H y
    for (std::int32_t i = 1; i <= n; i++) {
      hdg[i] = 0.0;
      for (std::int32_t j = 1; j <= n; j++) hdg[i] += hinv[i][j] * dg[j];
    }
    // fac = y.s, fae = y.Hy
    double fac = 0.0;
    double fae = 0.0;
    double sumdg = 0.0;
    double sumxi = 0.0;
    for (std::int32_t i = 1; i <= n; i++) {
      fac += dg[i] * xi[i];
      fae += dg[i] * hdg[i];
      sumdg += fltsqr(dg[i]);
      sumxi += fltsqr(xi[i]);
    }

    // update guard
    if (fac * fac > updateEpsilon * sumdg * sumxi) {
      // H += s s^T / (y.s) - (Hy)(Hy)^T / (y.Hy) + (y.Hy) u u^T,  u = s / (y.s) - Hy / (y.Hy)
      fac = 1.0 / fac;
      const double fad = 1.0 / fae;
      for (std::int32_t i = 1; i <= n; i++) dg[i] = fac * xi[i] - fad * hdg[i];
      for (std::int32_t i = 1; i <= n; i++) {
        for (std::int32_t j = 1; j <= n; j++) {
          hinv[i][j] += fac * xi[i] * xi[j] - fad * hdg[i] * hdg[j] + fae * dg[i] * dg[j];
        }
      }
    }

    // direction = -H g
    for (std::int32_t i = 1; i <= n; i++) {
      xi[i] = 0.0;
      for (std::int32_t j = 1; j <= n; j++) xi[i] -= hinv[i][j] * g[j];
    }
  }
  nrerror("too many iterations in dfpmin");
}
