// Newton steps on two coefficients with a Hessian of central gradient differences.
#include "Numeric/IRT_scaling/NewtonPolish.h"

#include <algorithm>
#include <cmath>

namespace {

bool Finite(const double g[]) { return std::isfinite(g[1]) && std::isfinite(g[2]); }

double Norm(const double g[]) { return std::hypot(g[1], g[2]); }

// h[i][j] = (g_i(p + s e_j) - g_i(p - s e_j)) / (2 s), made symmetric; false when a gradient is
// not finite.
bool CentralHessian(const double p[], GradientFunction dfunc, double h[3][3]) {
  for (int j = 1; j <= 2; ++j) {
    double plus[3] = {0.0, p[1], p[2]};
    double minus[3] = {0.0, p[1], p[2]};
    const double step = kPolishDifferenceStep * std::max(std::fabs(p[j]), 1.0);
    plus[j] += step;
    minus[j] -= step;
    double gPlus[3], gMinus[3];
    dfunc(plus, gPlus);
    dfunc(minus, gMinus);
    if (!Finite(gPlus) || !Finite(gMinus)) return false;
    // divide by the spacing the rounded points really have
    const double spacing = plus[j] - minus[j];
    for (int i = 1; i <= 2; ++i) h[i][j] = (gPlus[i] - gMinus[i]) / spacing;
  }
  const double offDiagonal = 0.5 * (h[1][2] + h[2][1]);
  h[1][2] = h[2][1] = offDiagonal;
  return true;
}

}  // namespace

std::int32_t NewtonPolish(double p[], GradientFunction dfunc) {
  double g[3];
  dfunc(p, g);
  if (!Finite(g) || !(Norm(g) > 0.0)) return 0;
  // One Hessian for every step: over the few 1e-6 the polish moves it barely changes, so each
  // step still gains many digits, and a step costs one gradient instead of five.
  double h[3][3];
  if (!CentralHessian(p, dfunc, h)) return 0;
  const double det = h[1][1] * h[2][2] - h[1][2] * h[2][1];
  // positive definite: a minimum lies ahead
  if (!(h[1][1] > 0.0 && det > 0.0)) return 0;
  std::int32_t steps = 0;
  while (steps < kPolishMaxSteps && Norm(g) > 0.0) {
    // x_{k+1} = x_k - H^-1 g
    const double step[3] = {0.0, -(h[2][2] * g[1] - h[1][2] * g[2]) / det,
                            -(h[1][1] * g[2] - h[2][1] * g[1]) / det};
    // step-length test: only short steps polish
    if (!(std::fabs(step[1]) <= kPolishLargestStep * std::max(std::fabs(p[1]), 1.0) &&
          std::fabs(step[2]) <= kPolishLargestStep * std::max(std::fabs(p[2]), 1.0))) {
      break;
    }
    const double trial[3] = {0.0, p[1] + step[1], p[2] + step[2]};
    double gTrial[3];
    dfunc(trial, gTrial);
    // gradient test: the step must lower the gradient; at the rounding floor it no longer does
    if (!Finite(gTrial) || !(Norm(gTrial) < Norm(g))) break;
    p[1] = trial[1];
    p[2] = trial[2];
    g[1] = gTrial[1];
    g[2] = gTrial[2];
    ++steps;
  }
  return steps;
}
