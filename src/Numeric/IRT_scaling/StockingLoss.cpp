#include "Numeric/IRT_scaling/StockingLoss.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "Numeric/IRT_scaling/CarriedTerms.h"
#include "Numeric/IRT_scaling/NewtonPolish.h"
#include "Numeric/IRT_scaling/PointWorkers.h"
#include "Numeric/IRT_scaling/scaleAux.h"
#include "Numeric/num_recipes/dfpmin.h"

namespace {

// Gradient tolerance handed to the minimiser.
constexpr double ftol = 1e-10;

// What one scale's points keep between evaluations (zero-based, point k's items in row k).
struct ScaleStore {
  double* curve = nullptr;  // the fixed form's test characteristic curve at each point
  double* gap = nullptr;    // fixed curve minus carried curve at the last carried coefficients
  double* exps = nullptr;   // the carried curve's exponential per point and item, same coefficients
  double* terms = nullptr;  // per-point gradient terms: two per point on the old scale, one new
};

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
  // Per-fit storage: the fixed curves, computed once at the load, and the carried terms of the
  // last coefficients carried, which a gradient at bit-for-bit the same coefficients reuses.
  MallocBlock block;
  ScaleStore oldStore, newStore;
  CarriedCoefficients carried;               // the coefficients the kept terms belong to
  std::unique_ptr<PointWorkers> ownWorkers;  // the fit's own helpers, when it has them
  PointWorkers* workers = nullptr;           // the helpers it runs on: its own or its caller's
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

// Old points [begin, end): the carried new form's curve T_new*(theta_k) item by item from at, bt,
// ct as the last transformation left them, keeping each exponential and the gap
// T_old(theta_k) - T_new*(theta_k).
void CarryToOldPoints(const StockingState& s, std::int32_t begin, std::int32_t end) {
  const std::size_t n = static_cast<std::size_t>(s.nComItems);
  for (std::int32_t k = begin; k < end; k++) {
    const double theta = s.thetaPoints[k];
    double* const e = s.oldStore.exps + n * static_cast<std::size_t>(k);
    double Pt = 0.0;
    for (std::size_t i = 0; i < n; i++) {
      e[i] = curveExponential(theta, s.at[i], s.bt[i], s.D);
      Pt += curveFromExponential(s.ct[i], e[i]);
    }
    s.oldStore.gap[k] = s.oldStore.curve[k] - Pt;
  }
}

// New points [begin, end): the old form's curve seen from the new scale, T_old(A tx_k + B), item
// by item, keeping each exponential and the gap T_new(tx_k) - T_old(A tx_k + B).
void CarryToNewPoints(const StockingState& s, double B, double A, std::int32_t begin,
                      std::int32_t end) {
  const std::size_t n = static_cast<std::size_t>(s.nComItems);
  for (std::int32_t k = begin; k < end; k++) {
    const double u = A * s.newScale.thetas[k] + B;
    double* const e = s.newStore.exps + n * static_cast<std::size_t>(k);
    double Po = 0.0;
    for (std::size_t i = 0; i < n; i++) {
      e[i] = curveExponential(u, s.ay[i], s.by[i], s.D);
      Po += curveFromExponential(s.cy[i], e[i]);
    }
    s.newStore.gap[k] = s.newStore.curve[k] - Po;
  }
}

// Carries both scales' terms to (B, A), on the fit's threads, unless they are there already.
void CarryTerms(StockingState& s, double B, double A) {
  if (s.carried.Hold(B, A)) return;
  const std::int64_t items = s.nComItems;
  if (s.useOld) {
    ForPointRanges(s.workers, s.nNodes, items,
                   [&s](std::int32_t begin, std::int32_t end) { CarryToOldPoints(s, begin, end); });
  }
  if (s.useNew) {
    ForPointRanges(s.workers, s.newScale.nThetas, items,
                   [&s, B, A](std::int32_t begin, std::int32_t end) {
                     CarryToNewPoints(s, B, A, begin, end);
                   });
  }
  s.carried.Carry(B, A);
}

// sum_k w_k gap_k^2 in point order.
double WeightedSquares(std::int32_t nPoints, const double gap[], const double weights[]) {
  double sum = 0.0;
  for (std::int32_t k = 0; k < nPoints; k++) sum += (gap[k] * gap[k]) * weights[k];
  return sum;
}

// Items per chunk of OldScaleGradientTerms: the quotients of a chunk are computed in one loop
// without branches, which an optimising build (-O3) runs two at a time, and then added in item
// order.
constexpr std::size_t kQuotientChunk = 64;

// The quotients of items [0, count) of one old point: qb_j = dP*/dB and qa_j = dP*/dA with
// v = (cx - 1) D at e, as OldScaleGradientTerms writes them, also where they vanish. The arrays do
// not overlap (__restrict), so the loop needs no overlap test to run two items at a time.
void OldScaleQuotients(std::size_t count, const double* __restrict cx, const double* __restrict at,
                       const double* __restrict e, double D, double A, double offset,
                       double* __restrict qa, double* __restrict qb) {
  for (std::size_t j = 0; j < count; j++) {
    const double v = (cx[j] - 1) * (D * at[j]) * e[j];
    qb[j] = v / ((1 + e[j]) * (1 + e[j]));
    qa[j] = (-v * offset) / (A * (1 + e[j]) * (1 + e[j]));
  }
}

// Old points [begin, end): the sums over items of dP*/dA and dP*/dB, from the kept exponentials.
// With P* = prob3P(theta, ax/A, A bx + B, cx) and e its exponential:
//   dP*/dB = (cx - 1) D at e / (1 + e)^2,  dP*/dA = -(dP*/dB) (B - theta) / A.
// A term whose derivative factor vanishes is left out of both sums.
void OldScaleGradientTerms(const StockingState& s, double B, double A, std::int32_t begin,
                           std::int32_t end) {
  const std::size_t n = static_cast<std::size_t>(s.nComItems);
  double qa[kQuotientChunk];
  double qb[kQuotientChunk];
  for (std::int32_t k = begin; k < end; k++) {
    const double theta = s.thetaPoints[k];
    const double* const e = s.oldStore.exps + n * static_cast<std::size_t>(k);
    double pa = 0.0;
    double pb = 0.0;
    for (std::size_t first = 0; first < n; first += kQuotientChunk) {
      const std::size_t count = std::min(kQuotientChunk, n - first);
      OldScaleQuotients(count, s.cx + first, s.at + first, e + first, s.D, A, B - theta, qa, qb);
      for (std::size_t j = 0; j < count; j++) {
        if (derivativeFactorVanishes(e[first + j])) continue;
        pb = pb + qb[j];
        pa = pa + qa[j];
      }
    }
    s.oldStore.terms[2 * static_cast<std::size_t>(k)] = pa;
    s.oldStore.terms[2 * static_cast<std::size_t>(k) + 1] = pb;
  }
}

// New points [begin, end): the sum over items of dP(u; old)/du, u = A t + B, from the kept
// exponentials e = exp((by - u) D ay): dP(u; old)/du = (1 - cy) D ay e / (1 + e)^2.
void NewScaleGradientTerms(const StockingState& s, std::int32_t begin, std::int32_t end) {
  const std::size_t n = static_cast<std::size_t>(s.nComItems);
  for (std::int32_t k = begin; k < end; k++) {
    const double* const e = s.newStore.exps + n * static_cast<std::size_t>(k);
    double slopeSum = 0.0;
    for (std::size_t j = 0; j < n; j++) {
      if (derivativeFactorVanishes(e[j])) continue;
      slopeSum += (1 - s.cy[j]) * (s.D * s.ay[j]) * e[j] / ((1 + e[j]) * (1 + e[j]));
    }
    s.newStore.terms[k] = slopeSum;
  }
}

// The per-point gradient terms of the scales used at the carried coefficients (B, A), on the
// fit's threads, unless they are there already.
void GradientTerms(StockingState& s, double B, double A) {
  if (s.carried.GradientKept()) return;
  if (s.useOld) {
    ForPointRanges(s.workers, s.nNodes, s.nComItems,
                   [&s, B, A](std::int32_t begin, std::int32_t end) {
                     OldScaleGradientTerms(s, B, A, begin, end);
                   });
  }
  if (s.useNew) {
    ForPointRanges(
        s.workers, s.newScale.nThetas, s.nComItems,
        [&s](std::int32_t begin, std::int32_t end) { NewScaleGradientTerms(s, begin, end); });
  }
  s.carried.KeepGradient();
}

// Adds the old-scale term's gradient to g, point by point in order.
void AddOldScaleGradient(const StockingState& s, double g[]) {
  for (std::int32_t k = 0; k < s.nNodes; k++) {
    const double factor = -2 * s.oldStore.gap[k] * s.thetaWeights[k];
    g[2] = g[2] + factor * s.oldStore.terms[2 * static_cast<std::size_t>(k)];
    g[1] = g[1] + factor * s.oldStore.terms[2 * static_cast<std::size_t>(k) + 1];
  }
}

// Adds the new-scale term's gradient to g: du/dB = 1, du/dA = t.
void AddNewScaleGradient(const StockingState& s, double g[]) {
  double gB = 0.0;
  double gA = 0.0;
  for (std::int32_t k = 0; k < s.newScale.nThetas; k++) {
    const double factor = -2 * s.newStore.gap[k] * s.newScale.weights[k] * s.newStore.terms[k];
    gB += factor;
    gA += factor * s.newScale.thetas[k];
  }
  g[1] = g[1] + gB;
  g[2] = g[2] + gA;
}

// Lays out one scale's storage from `next` (nPoints points, `termsPerPoint` terms each) and
// advances it; the fixed curve is left to the caller.
ScaleStore LayOutStore(double*& next, std::size_t nItems, std::size_t nPoints,
                       std::size_t termsPerPoint) {
  ScaleStore store;
  store.curve = next;
  store.gap = store.curve + nPoints;
  store.exps = store.gap + nPoints;
  store.terms = store.exps + nItems * nPoints;
  next = store.terms + termsPerPoint * nPoints;
  return store;
}

// Doubles of one scale's storage, or 0 when the count overflows.
std::size_t StoreSize(std::size_t nItems, std::size_t nPoints, std::size_t termsPerPoint) {
  const std::size_t perPoint = nItems + 2 + termsPerPoint;
  if (nPoints != 0 && perPoint > SIZE_MAX / sizeof(double) / 2 / nPoints) return 0;
  return perPoint * nPoints;
}

// Takes the per-fit storage of the loaded state and computes its fixed curves on the fit's
// threads. False when the storage cannot be had.
bool PrepareStorage(StockingState& s) {
  const std::size_t n = static_cast<std::size_t>(std::max<std::int32_t>(s.nComItems, 0));
  const std::size_t nOld =
      s.useOld ? static_cast<std::size_t>(std::max<std::int32_t>(s.nNodes, 0)) : 0;
  const std::size_t nNew =
      s.useNew ? static_cast<std::size_t>(std::max<std::int32_t>(s.newScale.nThetas, 0)) : 0;
  const std::size_t oldSize = StoreSize(n, nOld, 2);
  const std::size_t newSize = StoreSize(n, nNew, 1);
  if ((nOld != 0 && oldSize == 0) || (nNew != 0 && newSize == 0)) return false;
  s.block.reset(static_cast<double*>(std::malloc((oldSize + newSize + 1) * sizeof(double))));
  if (!s.block) return false;
  double* next = s.block.get();
  s.oldStore = LayOutStore(next, n, nOld, 2);
  s.newStore = LayOutStore(next, n, nNew, 1);
  ForPointRanges(s.workers, static_cast<std::int32_t>(nOld), s.nComItems,
                 [&s](std::int32_t begin, std::int32_t end) {
                   for (std::int32_t k = begin; k < end; k++) {
                     s.oldStore.curve[k] =
                         pOverItems(s.nComItems, s.ay, s.by, s.cy, s.thetaPoints[k], s.D);
                   }
                 });
  ForPointRanges(s.workers, static_cast<std::int32_t>(nNew), s.nComItems,
                 [&s](std::int32_t begin, std::int32_t end) {
                   for (std::int32_t k = begin; k < end; k++) {
                     s.newStore.curve[k] =
                         pOverItems(s.nComItems, s.ax, s.bx, s.cx, s.newScale.thetas[k], s.D);
                   }
                 });
  return true;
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
  StockingState& s = state;
  TransItemParam(s.nComItems, &transCoef[1], s.ax, s.bx, s.cx, s.at, s.bt, s.ct);
  CarryTerms(s, transCoef[1], transCoef[2]);
  const double oldTerm = s.useOld ? WeightedSquares(s.nNodes, s.oldStore.gap, s.thetaWeights) : 0.0;
  if (!s.useNew) return oldTerm;
  return oldTerm + WeightedSquares(s.newScale.nThetas, s.newStore.gap, s.newScale.weights);
}

void DfuncLossSL_E(const double p[], double g[]) {
  StockingState& s = state;
  const double B = p[1];
  const double A = p[2];
  TransItemParam(s.nComItems, &p[1], s.ax, s.bx, s.cx, s.at, s.bt, s.ct);
  CarryTerms(s, B, A);
  GradientTerms(s, B, A);
  g[1] = 0.0;
  g[2] = 0.0;
  if (s.useOld) AddOldScaleGradient(s, g);
  if (s.useNew) AddNewScaleGradient(s, g);
}

bool LoadStockingCriterion(std::int32_t nItems, std::int32_t nThetas,
                           const double* const itemParamNew[3], const double* const itemParamOld[3],
                           const double thetas[], const double thetaWt[], double work[],
                           const CriterionOptions& options, const StockingNewScale& newScale) {
  StockingState& s = state;
  s = StockingState{};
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
  const std::int64_t points = std::max(s.useOld ? nThetas : 0, s.useNew ? newScale.nThetas : 0);
  s.workers = FitWorkers(options.workers, options.threads, points * nItems, s.ownWorkers);
  if (!PrepareStorage(s)) {
    s = StockingState{};
    return false;
  }
  return true;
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
  if (!LoadStockingCriterion(nItems, nThetas, itemParamNew, itemParamOld, thetas, thetaWt,
                             transItemParam.get(), options, newScale)) {
    return 1;
  }

  double transCoef[3];  // one-based: [1] intercept, [2] slope
  transCoef[1] = intercept;
  transCoef[2] = slope;
  std::int32_t iter;
  double fret;
  dfpmin(transCoef, 2, ftol, &iter, &fret, funcLossSL_C, DfuncLossSL_E);
  if (options.polish) NewtonPolish(transCoef, DfuncLossSL_E);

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
