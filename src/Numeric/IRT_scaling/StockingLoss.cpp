#include "Numeric/IRT_scaling/StockingLoss.h"

#include <cmath>
#include <memory>
#include <new>

#include "Numeric/IRT_scaling/scaleAux.h"
#include "Numeric/num_recipes/dfpmin.h"

namespace {

// Gradient tolerance handed to the minimiser.
constexpr double ftol = 1e-10;

// The state of the running fit, loaded by LoadStockingCriterion.
struct StockingState {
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
  StockingNewScale newScale;  // new-scale points and weights
  double D = kLogisticScale;
  bool useOld = true;   // sum the old-scale term
  bool useNew = false;  // sum the new-scale term
};

// Each thread fits on its own state, so fits on different threads do not meet.
thread_local StockingState state;

// Test characteristic curve of nItems items at t.
double pOverItems(std::int32_t nItems, const double a[], const double b[], const double c[],
                  double t, double D) {
  double sum = 0.0;
  for (std::int32_t i = 0; i < nItems; i++) sum += prob3P(t, a[i], b[i], c[i], D);
  return sum;
}

// Squared gap between the old form's curve and the carried new form's at t; reads at, bt, ct as
// the last transformation left them.
double f(const StockingState& s, double t) {
  const double Pt = pOverItems(s.nComItems, s.at, s.bt, s.ct, t, s.D);
  const double Py = pOverItems(s.nComItems, s.ay, s.by, s.cy, t, s.D);
  return (Py - Pt) * (Py - Pt);
}

double oldScaleLoss(const StockingState& s) {
  double sum = 0.0;
  for (std::int32_t k = 0; k < s.nNodes; k++) sum += f(s, s.thetaPoints[k]) * s.thetaWeights[k];
  return sum;
}

// sum_k wx_k (T_new(tx_k) - T_old(A tx_k + B))^2.
double newScaleLoss(const StockingState& s, double B, double A) {
  double sum = 0.0;
  for (std::int32_t k = 0; k < s.newScale.nThetas; k++) {
    const double t = s.newScale.thetas[k];
    const double Pn = pOverItems(s.nComItems, s.ax, s.bx, s.cx, t, s.D);
    const double Po = pOverItems(s.nComItems, s.ay, s.by, s.cy, A * t + B, s.D);
    sum += (Pn - Po) * (Pn - Po) * s.newScale.weights[k];
  }
  return sum;
}

// Adds the new-scale term's gradient to g. With u = A t + B and e = exp((by - u) D ay):
//   dP(u; old)/du = (1 - cy) D ay e / (1 + e)^2,  du/dB = 1,  du/dA = t.
void addNewScaleGradient(const StockingState& s, double B, double A, double g[]) {
  double gB = 0.0;
  double gA = 0.0;
  for (std::int32_t k = 0; k < s.newScale.nThetas; k++) {
    const double t = s.newScale.thetas[k];
    const double u = A * t + B;
    const double diff = pOverItems(s.nComItems, s.ax, s.bx, s.cx, t, s.D) -
                        pOverItems(s.nComItems, s.ay, s.by, s.cy, u, s.D);
    double slopeSum = 0.0;
    for (std::int32_t j = 0; j < s.nComItems; j++) {
      const double e = std::exp((s.by[j] - u) * (s.D * s.ay[j]));
      if (derivativeFactorVanishes(e)) continue;
      slopeSum += (1 - s.cy[j]) * (s.D * s.ay[j]) * e / ((1 + e) * (1 + e));
    }
    const double factor = -2 * diff * s.newScale.weights[k] * slopeSum;
    gB += factor;
    gA += factor * t;
  }
  g[1] = g[1] + gB;
  g[2] = g[2] + gA;
}

// With P* = prob3P(theta, ax/A, A bx + B, cx) and e its exponential:
//   dP*/dB = (cx - 1) D at e / (1 + e)^2,  dP*/dA = -(dP*/dB) (B - theta) / A.
void oldScaleGradient(const StockingState& s, double B, double A, double g[]) {
  for (std::int32_t k = 0; k < s.nNodes; k++) {
    const double theta = s.thetaPoints[k];
    const double Pt = pOverItems(s.nComItems, s.at, s.bt, s.ct, theta, s.D);
    const double Py = pOverItems(s.nComItems, s.ay, s.by, s.cy, theta, s.D);
    const double diff = Py - Pt;
    double pa = 0.0;
    double pb = 0.0;
    for (std::int32_t j = 0; j < s.nComItems; j++) {
      const double e = std::exp((s.bt[j] - theta) * (s.D * s.at[j]));
      if (derivativeFactorVanishes(e)) continue;
      const double v = (s.cx[j] - 1) * (s.D * s.at[j]) * e;
      pb = pb + v / ((1 + e) * (1 + e));
      pa = pa + (-v * (B - theta)) / (A * (1 + e) * (1 + e));
    }
    const double factor = -2 * diff * s.thetaWeights[k];
    g[2] = g[2] + factor * pa;
    g[1] = g[1] + factor * pb;
  }
}

// Empties this thread's state when the fit that loaded it ends, however it ends.
struct StateClearer {
  StateClearer() = default;
  StateClearer(const StateClearer&) = delete;
  StateClearer& operator=(const StateClearer&) = delete;
  ~StateClearer() { state = StockingState{}; }
};

}  // namespace

double funcLossSL_C(const double transCoef[]) {
  const StockingState& s = state;
  TransItemParam(s.nComItems, &transCoef[1], s.ax, s.bx, s.cx, s.at, s.bt, s.ct);
  const double oldTerm = s.useOld ? oldScaleLoss(s) : 0.0;
  if (!s.useNew) return oldTerm;
  return oldTerm + newScaleLoss(s, transCoef[1], transCoef[2]);
}

void DfuncLossSL_E(const double p[], double g[]) {
  const StockingState& s = state;
  const double B = p[1];
  const double A = p[2];
  TransItemParam(s.nComItems, &p[1], s.ax, s.bx, s.cx, s.at, s.bt, s.ct);
  g[1] = 0.0;
  g[2] = 0.0;
  if (s.useOld) oldScaleGradient(s, B, A, g);
  if (s.useNew) addNewScaleGradient(s, B, A, g);
}

void LoadStockingCriterion(std::int32_t nItems, std::int32_t nThetas,
                           const double* const itemParamNew[3], const double* const itemParamOld[3],
                           const double thetas[], const double thetaWt[], double work[],
                           const CriterionOptions& options, const StockingNewScale& newScale) {
  StockingState& s = state;
  s.nComItems = nItems;
  s.nNodes = nThetas;
  s.ax = itemParamNew[0];
  s.bx = itemParamNew[1];
  s.cx = itemParamNew[2];
  s.ay = itemParamOld[0];
  s.by = itemParamOld[1];
  s.cy = itemParamOld[2];
  s.thetaPoints = thetas;
  s.thetaWeights = thetaWt;
  s.at = work;
  s.bt = work + nItems;
  s.ct = work + 2 * static_cast<std::size_t>(nItems);
  s.newScale = newScale;
  s.D = options.D;
  s.useOld = UsesOldScale(options.direction);
  s.useNew = UsesNewScale(options.direction);
}

std::int32_t StockingScaleTrans(std::int32_t nItems, std::int32_t nThetas,
                                const double* const itemParamNew[3],
                                const double* const itemParamOld[3], const double thetas[],
                                const double thetaWt[], double& slope, double& intercept,
                                const CriterionOptions& options, const StockingNewScale& newScale,
                                FitReport* report) {
  // The work block transItemParam: at, bt, ct, taken once so that no evaluation allocates.
  const std::unique_ptr<double[]> transItemParam(
      new (std::nothrow) double[3 * static_cast<std::size_t>(nItems)]);
  if (!transItemParam) return 1;
  const StateClearer clearer;
  LoadStockingCriterion(nItems, nThetas, itemParamNew, itemParamOld, thetas, thetaWt,
                        transItemParam.get(), options, newScale);

  double transCoef[3];  // one-based: [1] intercept, [2] slope
  transCoef[1] = intercept;
  transCoef[2] = slope;
  std::int32_t iter;
  double fret;
  dfpmin(transCoef, 2, ftol, &iter, &fret, funcLossSL_C, DfuncLossSL_E);

  if (report != nullptr) {
    // fret may belong to a rejected trial point: evaluate at the returned point itself.
    double g[3];
    report->iterations = iter;
    report->criterion = funcLossSL_C(transCoef);
    DfuncLossSL_E(transCoef, g);
    report->gradientIntercept = g[1];
    report->gradientSlope = g[2];
  }
  intercept = transCoef[1];
  slope = transCoef[2];
  return 0;
}
