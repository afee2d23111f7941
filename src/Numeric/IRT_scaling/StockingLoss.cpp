#include "Numeric/IRT_scaling/StockingLoss.h"

#include <cmath>
#include <memory>
#include <new>

#include "Numeric/IRT_scaling/scaleAux.h"
#include "Numeric/num_recipes/dfpmin.h"

namespace {

// Gradient tolerance handed to the minimiser.
constexpr double ftol = 1e-10;
constexpr double D = kLogisticScale;

// Loaded by StockingScaleTrans at the start of every fit; valid only while it runs.
std::int32_t nComItems = 0;
std::int32_t nNodes = 0;
const double* ax = nullptr;  // new form's a, b, c of the common items
const double* bx = nullptr;
const double* cx = nullptr;
const double* ay = nullptr;  // old form's a, b, c, same rows
const double* by = nullptr;
const double* cy = nullptr;
double* at = nullptr;  // new form carried by the current coefficients: thirds of the work block
double* bt = nullptr;
double* ct = nullptr;
const double* thetaPoints = nullptr;  // old-scale points and their weights
const double* thetaWeights = nullptr;

// Test characteristic curve of nItems items at t.
double pOverItems(std::int32_t nItems, const double a[], const double b[], const double c[],
                  double t) {
  double sum = 0.0;
  for (std::int32_t i = 0; i < nItems; i++) sum += prob3P(t, a[i], b[i], c[i]);
  return sum;
}

// Squared gap between the old form's curve and the carried new form's at t; reads at, bt, ct as
// the last transformation left them.
double f(double t) {
  const double Pt = pOverItems(nComItems, at, bt, ct, t);
  const double Py = pOverItems(nComItems, ay, by, cy, t);
  return (Py - Pt) * (Py - Pt);
}

}  // namespace

double funcLossSL_C(const double transCoef[]) {
  TransItemParam(nComItems, &transCoef[1], ax, bx, cx, at, bt, ct);
  double sum = 0.0;
  for (std::int32_t k = 0; k < nNodes; k++) sum += f(thetaPoints[k]) * thetaWeights[k];
  return sum;
}

// With P* = prob3P(theta, ax/A, A bx + B, cx) and e its exponential:
//   dP*/dB = (cx - 1) D at e / (1 + e)^2,  dP*/dA = -(dP*/dB) (B - theta) / A.
void DfuncLossSL_E(const double p[], double g[]) {
  const double B = p[1];
  const double A = p[2];
  TransItemParam(nComItems, &p[1], ax, bx, cx, at, bt, ct);
  g[1] = 0.0;
  g[2] = 0.0;
  for (std::int32_t k = 0; k < nNodes; k++) {
    const double theta = thetaPoints[k];
    const double Pt = pOverItems(nComItems, at, bt, ct, theta);
    const double Py = pOverItems(nComItems, ay, by, cy, theta);
    const double diff = Py - Pt;
    double pa = 0.0;
    double pb = 0.0;
    for (std::int32_t j = 0; j < nComItems; j++) {
      const double e = std::exp((bt[j] - theta) * (D * at[j]));
      if (derivativeFactorVanishes(e)) continue;
      const double v = (cx[j] - 1) * (D * at[j]) * e;
      pb = pb + v / ((1 + e) * (1 + e));
      pa = pa + (-v * (B - theta)) / (A * (1 + e) * (1 + e));
    }
    const double factor = -2 * diff * thetaWeights[k];
    g[2] = g[2] + factor * pa;
    g[1] = g[1] + factor * pb;
  }
}

void LoadStockingCriterion(std::int32_t nItems, std::int32_t nThetas,
                           const double* const itemParamNew[3], const double* const itemParamOld[3],
                           const double thetas[], const double thetaWt[], double work[]) {
  nComItems = nItems;
  nNodes = nThetas;
  ax = itemParamNew[0];
  bx = itemParamNew[1];
  cx = itemParamNew[2];
  ay = itemParamOld[0];
  by = itemParamOld[1];
  cy = itemParamOld[2];
  thetaPoints = thetas;
  thetaWeights = thetaWt;
  at = work;
  bt = work + nItems;
  ct = work + 2 * static_cast<std::size_t>(nItems);
}

std::int32_t StockingScaleTrans(std::int32_t nItems, std::int32_t nThetas,
                                const double* const itemParamNew[3],
                                const double* const itemParamOld[3], const double thetas[],
                                const double thetaWt[], double& slope, double& intercept) {
  // The work block transItemParam: at, bt, ct, taken once so that no evaluation allocates.
  const std::unique_ptr<double[]> transItemParam(
      new (std::nothrow) double[3 * static_cast<std::size_t>(nItems)]);
  if (!transItemParam) return 1;
  LoadStockingCriterion(nItems, nThetas, itemParamNew, itemParamOld, thetas, thetaWt,
                        transItemParam.get());

  double transCoef[3];  // one-based: [1] intercept, [2] slope
  transCoef[1] = intercept;
  transCoef[2] = slope;
  std::int32_t iter;
  double fret;
  dfpmin(transCoef, 2, ftol, &iter, &fret, funcLossSL_C, DfuncLossSL_E);

  intercept = transCoef[1];
  slope = transCoef[2];
  return 0;
}
