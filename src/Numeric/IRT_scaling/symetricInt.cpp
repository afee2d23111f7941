#include "Numeric/IRT_scaling/symetricInt.h"

#include <cmath>
#include <cstdint>

#include "Numeric/IRT_scaling/scaleAux.h"
#include "Numeric/IRT_scaling/scaleTransform.h"

using haebara::ax;
using haebara::ay;
using haebara::bx;
using haebara::by;
using haebara::cx;
using haebara::cy;
using haebara::nComItems;
using haebara::nNodes;
using haebara::tx;
using haebara::ty;
using haebara::wx;
using haebara::wy;

// Symbols: A = transCoef[2] the slope, B = transCoef[1] the intercept; i runs over the items,
// k over the points; P(t; a, b, c) = prob3P(t, a, b, c).

double loss(double ax, double bx, double cx, double tx, double ay, double by, double cy,
            double ty) {
  const double pOld = prob3P(ty, ay, by, cy);
  const double pNew = prob3P(tx, ax, bx, cx);
  return pNew - pOld;
}

double fH_1(double t, const double transCoef[]) {
  const double u = transCoef[2] * t + transCoef[1];
  double sum = 0.0;
  for (std::int32_t i = 1; i <= nComItems; i++) {
    const double d = loss(ax[i], bx[i], cx[i], t, ay[i], by[i], cy[i], u);
    sum += d * d;
  }
  return sum;
}

double fH_2(double t, const double transCoef[]) {
  const double v = (t - transCoef[1]) / transCoef[2];
  double sum = 0.0;
  for (std::int32_t i = 1; i <= nComItems; i++) {
    const double d = loss(ax[i], bx[i], cx[i], v, ay[i], by[i], cy[i], t);
    sum += d * d;
  }
  return sum;
}

double symetricInt(const double transCoef[]) {
  double newScale = 0.0;
  double oldScale = 0.0;
  for (std::int32_t k = 1; k <= nNodes; k++) {
    newScale += fH_1(tx[k], transCoef) * wx[k];
    oldScale += fH_2(ty[k], transCoef) * wy[k];
  }
  return newScale + oldScale;
}

namespace {

// Sum over items of L_i * D_i in the new-scale direction: L_i = P(t; new i) - P(u; old i) with
// u = A t + B, and D_i = factor(i, E) with E = exp(-1.7 (u - by_i) ay_i), or 0 where the factor
// vanishes.
template <typename Factor>
double newScaleGradientSum(double t, double u, Factor factor) {
  double sum = 0.0;
  for (std::int32_t i = 1; i <= nComItems; i++) {
    const double L = loss(ax[i], bx[i], cx[i], t, ay[i], by[i], cy[i], u);
    const double E = std::exp(-1.7 * (u - by[i]) * ay[i]);
    const double D = derivativeFactorVanishes(E) ? 0.0 : factor(i, E);
    sum += L * D;
  }
  return sum;
}

// The same in the old-scale direction: L_i = P(v; new i) - P(t; old i) with v = (t - B) / A, and
// E = exp(-1.7 (v - bx_i) ax_i).
template <typename Factor>
double oldScaleGradientSum(double t, double v, Factor factor) {
  double sum = 0.0;
  for (std::int32_t i = 1; i <= nComItems; i++) {
    const double L = loss(ax[i], bx[i], cx[i], v, ay[i], by[i], cy[i], t);
    const double E = std::exp(-1.7 * (v - bx[i]) * ax[i]);
    const double D = derivativeFactorVanishes(E) ? 0.0 : factor(i, E);
    sum += L * D;
  }
  return sum;
}

}  // namespace

// dP(u; old i)/dA = 1.7 ay (1 - cy) E / (1 + E)^2 * t.
double DsymetricInt21A(double t, const double transCoef[]) {
  const double u = transCoef[2] * t + transCoef[1];
  return newScaleGradientSum(t, u, [t](std::int32_t i, double E) {
    return E * 1.7 * ay[i] * (1 - cy[i]) * t / ((1 + E) * (1 + E));
  });
}

// dP(u; old i)/dB: the same without the factor t.
double DsymetricInt21B(double t, const double transCoef[]) {
  const double u = transCoef[2] * t + transCoef[1];
  return newScaleGradientSum(t, u, [](std::int32_t i, double E) {
    return E * 1.7 * ay[i] * (1 - cy[i]) / ((1 + E) * (1 + E));
  });
}

// dP(v; new i)/dA = -1.7 ax (1 - cx) (t - B) E / ((1 + E)^2 A^2).
double DsymetricInt12A(double t, const double transCoef[]) {
  const double A = transCoef[2];
  const double B = transCoef[1];
  return oldScaleGradientSum(t, (t - B) / A, [t, A, B](std::int32_t i, double E) {
    return -1.7 * ax[i] * (1 - cx[i]) * (t - B) * E / ((1 + E) * (1 + E) * A * A);
  });
}

// dP(v; new i)/dB = -1.7 ax (1 - cx) E / ((1 + E)^2 A).
double DsymetricInt12B(double t, const double transCoef[]) {
  const double A = transCoef[2];
  const double B = transCoef[1];
  return oldScaleGradientSum(t, (t - B) / A, [A](std::int32_t i, double E) {
    return -1.7 * ax[i] * (1 - cx[i]) * E / ((1 + E) * (1 + E) * A);
  });
}

// The carried probability is subtracted in fH_1 (factor -2) and leads in fH_2 (factor +2).
void DsymetricInt(const double p[], double g[]) {
  double s21A = 0.0;
  double s12A = 0.0;
  double s21B = 0.0;
  double s12B = 0.0;
  for (std::int32_t k = 1; k <= nNodes; k++) {
    s21A += DsymetricInt21A(tx[k], p) * wx[k];
    s12A += DsymetricInt12A(ty[k], p) * wy[k];
    s21B += DsymetricInt21B(tx[k], p) * wx[k];
    s12B += DsymetricInt12B(ty[k], p) * wy[k];
  }
  g[2] = 2.0 * s12A + (-2.0) * s21A;
  g[1] = 2.0 * s12B + (-2.0) * s21B;
}
