#include "Numeric/IRT_scaling/symetricInt.h"

#include <cmath>

#include "Numeric/IRT_scaling/scaleAux.h"

namespace {

// The working set of the running fit. Suffix x: the new form and scale; suffix y: the old.
struct HaebaraState {
  OneBasedArray ax, bx, cx;
  OneBasedArray ay, by, cy;
  OneBasedArray tx, wx;
  OneBasedArray ty, wy;
  std::int32_t nComItems = 0;
  std::int32_t nNodes = 0;
  double D = kLogisticScale;
  bool useOld = true;  // sum over the old scale's points
  bool useNew = true;  // sum over the new scale's points
};

// Each thread fits on its own working set, so fits on different threads do not meet.
thread_local HaebaraState state;

}  // namespace

void LoadHaebaraCriterion(std::int32_t nItems, std::int32_t nPoints, OneBasedArray ax,
                          OneBasedArray bx, OneBasedArray cx, OneBasedArray ay, OneBasedArray by,
                          OneBasedArray cy, OneBasedArray tx, OneBasedArray wx, OneBasedArray ty,
                          OneBasedArray wy, const CriterionOptions& options) {
  HaebaraState& s = state;
  s.ax = ax;
  s.bx = bx;
  s.cx = cx;
  s.ay = ay;
  s.by = by;
  s.cy = cy;
  s.tx = tx;
  s.wx = wx;
  s.ty = ty;
  s.wy = wy;
  s.nComItems = nItems;
  s.nNodes = nPoints;
  s.D = options.D;
  s.useOld = UsesOldScale(options.direction);
  s.useNew = UsesNewScale(options.direction);
}

// Symbols: A = transCoef[2] the slope, B = transCoef[1] the intercept; i runs over the items,
// k over the points; P(t; a, b, c) = prob3P(t, a, b, c, D).

double loss(double ax, double bx, double cx, double tx, double ay, double by, double cy, double ty,
            double D) {
  const double pOld = prob3P(ty, ay, by, cy, D);
  const double pNew = prob3P(tx, ax, bx, cx, D);
  return pNew - pOld;
}

double fH_1(double t, const double transCoef[]) {
  const HaebaraState& s = state;
  const double u = transCoef[2] * t + transCoef[1];
  double sum = 0.0;
  for (std::int32_t i = 1; i <= s.nComItems; i++) {
    const double d = loss(s.ax[i], s.bx[i], s.cx[i], t, s.ay[i], s.by[i], s.cy[i], u, s.D);
    sum += d * d;
  }
  return sum;
}

double fH_2(double t, const double transCoef[]) {
  const HaebaraState& s = state;
  const double v = (t - transCoef[1]) / transCoef[2];
  double sum = 0.0;
  for (std::int32_t i = 1; i <= s.nComItems; i++) {
    const double d = loss(s.ax[i], s.bx[i], s.cx[i], v, s.ay[i], s.by[i], s.cy[i], t, s.D);
    sum += d * d;
  }
  return sum;
}

double symetricInt(const double transCoef[]) {
  const HaebaraState& s = state;
  double newScale = 0.0;
  double oldScale = 0.0;
  for (std::int32_t k = 1; k <= s.nNodes; k++) {
    if (s.useNew) newScale += fH_1(s.tx[k], transCoef) * s.wx[k];
    if (s.useOld) oldScale += fH_2(s.ty[k], transCoef) * s.wy[k];
  }
  return newScale + oldScale;
}

namespace {

// Sum over items of L_i * D_i in the new-scale direction: L_i = P(t; new i) - P(u; old i) with
// u = A t + B, and D_i = factor(i, E) with E = exp(-D (u - by_i) ay_i), or 0 where the factor
// vanishes.
template <typename Factor>
double newScaleGradientSum(double t, double u, Factor factor) {
  const HaebaraState& s = state;
  double sum = 0.0;
  for (std::int32_t i = 1; i <= s.nComItems; i++) {
    const double L = loss(s.ax[i], s.bx[i], s.cx[i], t, s.ay[i], s.by[i], s.cy[i], u, s.D);
    const double E = std::exp(-s.D * (u - s.by[i]) * s.ay[i]);
    const double Di = derivativeFactorVanishes(E) ? 0.0 : factor(s, i, E);
    sum += L * Di;
  }
  return sum;
}

// The same in the old-scale direction: L_i = P(v; new i) - P(t; old i) with v = (t - B) / A, and
// E = exp(-D (v - bx_i) ax_i).
template <typename Factor>
double oldScaleGradientSum(double t, double v, Factor factor) {
  const HaebaraState& s = state;
  double sum = 0.0;
  for (std::int32_t i = 1; i <= s.nComItems; i++) {
    const double L = loss(s.ax[i], s.bx[i], s.cx[i], v, s.ay[i], s.by[i], s.cy[i], t, s.D);
    const double E = std::exp(-s.D * (v - s.bx[i]) * s.ax[i]);
    const double Di = derivativeFactorVanishes(E) ? 0.0 : factor(s, i, E);
    sum += L * Di;
  }
  return sum;
}

}  // namespace

// dP(u; old i)/dA = D ay (1 - cy) E / (1 + E)^2 * t.
double DsymetricInt21A(double t, const double transCoef[]) {
  const double u = transCoef[2] * t + transCoef[1];
  return newScaleGradientSum(t, u, [t](const HaebaraState& s, std::int32_t i, double E) {
    return E * s.D * s.ay[i] * (1 - s.cy[i]) * t / ((1 + E) * (1 + E));
  });
}

// dP(u; old i)/dB: the same without the factor t.
double DsymetricInt21B(double t, const double transCoef[]) {
  const double u = transCoef[2] * t + transCoef[1];
  return newScaleGradientSum(t, u, [](const HaebaraState& s, std::int32_t i, double E) {
    return E * s.D * s.ay[i] * (1 - s.cy[i]) / ((1 + E) * (1 + E));
  });
}

// dP(v; new i)/dA = -D ax (1 - cx) (t - B) E / ((1 + E)^2 A^2).
double DsymetricInt12A(double t, const double transCoef[]) {
  const double A = transCoef[2];
  const double B = transCoef[1];
  return oldScaleGradientSum(t, (t - B) / A,
                             [t, A, B](const HaebaraState& s, std::int32_t i, double E) {
                               return -s.D * s.ax[i] * (1 - s.cx[i]) * (t - B) * E /
                                      ((1 + E) * (1 + E) * A * A);
                             });
}

// dP(v; new i)/dB = -D ax (1 - cx) E / ((1 + E)^2 A).
double DsymetricInt12B(double t, const double transCoef[]) {
  const double A = transCoef[2];
  const double B = transCoef[1];
  return oldScaleGradientSum(t, (t - B) / A, [A](const HaebaraState& s, std::int32_t i, double E) {
    return -s.D * s.ax[i] * (1 - s.cx[i]) * E / ((1 + E) * (1 + E) * A);
  });
}

// The carried probability is subtracted in fH_1 (factor -2) and leads in fH_2 (factor +2).
void DsymetricInt(const double p[], double g[]) {
  const HaebaraState& s = state;
  double s21A = 0.0;
  double s12A = 0.0;
  double s21B = 0.0;
  double s12B = 0.0;
  for (std::int32_t k = 1; k <= s.nNodes; k++) {
    if (s.useNew) s21A += DsymetricInt21A(s.tx[k], p) * s.wx[k];
    if (s.useOld) s12A += DsymetricInt12A(s.ty[k], p) * s.wy[k];
    if (s.useNew) s21B += DsymetricInt21B(s.tx[k], p) * s.wx[k];
    if (s.useOld) s12B += DsymetricInt12B(s.ty[k], p) * s.wy[k];
  }
  g[2] = 2.0 * s12A + (-2.0) * s21A;
  g[1] = 2.0 * s12B + (-2.0) * s21B;
}
