#include "Numeric/IRT_scaling/symetricInt.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "Numeric/IRT_scaling/CarriedTerms.h"
#include "Numeric/IRT_scaling/PointWorkers.h"
#include "Numeric/IRT_scaling/scaleAux.h"

namespace {

// Per-point terms of one evaluation, zero-based by point: the criterion's integrands fH_1 and
// fH_2, and the gradient's four.
enum Term { kFH1, kFH2, k21A, k21B, k12A, k12B, kTermsPerPoint };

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
  // Per-fit storage, zero-based, point k's items in row k: the probabilities that do not depend on
  // the coefficients (P(tx_k; new i), P(ty_k; old i)), computed once at the load; the differences
  // L of the last coefficients carried, which a gradient at bit-for-bit the same coefficients
  // reuses; the per-point terms.
  MallocBlock block;
  double* newFixed = nullptr;                // P(tx_k; new i)
  double* oldFixed = nullptr;                // P(ty_k; old i)
  double* newLoss = nullptr;                 // P(tx_k; new i) - P(A tx_k + B; old i)
  double* oldLoss = nullptr;                 // P((ty_k - B) / A; new i) - P(ty_k; old i)
  double* terms = nullptr;                   // kTermsPerPoint per point
  CarriedCoefficients carried;               // the coefficients the kept terms belong to
  std::unique_ptr<PointWorkers> ownWorkers;  // the fit's own helpers, when it has them
  PointWorkers* workers = nullptr;           // the helpers it runs on: its own or its caller's
};

// Each thread fits on its own working set, so fits on different threads do not meet.
thread_local HaebaraState state;

// Reported when the fit's own storage cannot be had.
constexpr char kStorageFailure[] = "allocation failure in the Haebara criterion's storage";

std::size_t Cell(std::int32_t nItems, std::int32_t k, std::int32_t i) {
  return static_cast<std::size_t>(nItems) * static_cast<std::size_t>(k - 1) +
         static_cast<std::size_t>(i - 1);
}

double& TermOf(const HaebaraState& s, std::int32_t k, Term term) {
  return s.terms[kTermsPerPoint * static_cast<std::size_t>(k - 1) + term];
}

// Symbols: A = transCoef[2] the slope, B = transCoef[1] the intercept; i runs over the items,
// k over the points; P(t; a, b, c) = prob3P(t, a, b, c, D).

// The exponentials of the gradients' derivative factors: E = exp(-D (u - by_i) ay_i) for the old
// item at u = A t + B (new-scale direction), E = exp(-D (v - bx_i) ax_i) for the new item at
// v = (t - B) / A (old-scale direction).
double NewScaleE(const HaebaraState& s, std::int32_t i, double u) {
  return std::exp(-s.D * (u - s.by[i]) * s.ay[i]);
}
double OldScaleE(const HaebaraState& s, std::int32_t i, double v) {
  return std::exp(-s.D * (v - s.bx[i]) * s.ax[i]);
}

// The new-scale direction's derivative factors share D ay (1 - cy) E and (1 + E)^2:
//   dP(u; old i)/dA = D ay (1 - cy) E t / (1 + E)^2,  dP(u; old i)/dB = D ay (1 - cy) E / (1 +
//   E)^2.
struct NewScaleFactors {
  double dA, dB;
};
NewScaleFactors NewScaleDerivatives(const HaebaraState& s, std::int32_t i, double E, double t) {
  if (derivativeFactorVanishes(E)) return {0.0, 0.0};
  const double lead = E * s.D * s.ay[i] * (1 - s.cy[i]);
  const double square = (1 + E) * (1 + E);
  return {lead * t / square, lead / square};
}

// The old-scale direction's: dP(v; new i)/dA = -D ax (1 - cx) (t - B) E / ((1 + E)^2 A^2) and
// dP(v; new i)/dB = -D ax (1 - cx) E / ((1 + E)^2 A).
struct OldScaleFactors {
  double dA, dB;
};
OldScaleFactors OldScaleDerivatives(const HaebaraState& s, std::int32_t i, double E, double t,
                                    double B, double A) {
  if (derivativeFactorVanishes(E)) return {0.0, 0.0};
  const double lead = -s.D * s.ax[i] * (1 - s.cx[i]);
  const double squareA = (1 + E) * (1 + E) * A;
  return {lead * (t - B) * E / (squareA * A), lead * E / squareA};
}

// Points [begin, end] (one-based) of both scales at (B, A): the differences L item by item, kept,
// and the criterion's integrands fH_1 and fH_2 from them.
void CarryPoints(const HaebaraState& s, double B, double A, std::int32_t begin, std::int32_t end) {
  const std::int32_t n = s.nComItems;
  for (std::int32_t k = begin; k <= end; k++) {
    if (s.useNew) {
      const double u = A * s.tx[k] + B;
      double sum = 0.0;
      for (std::int32_t i = 1; i <= n; i++) {
        const std::size_t cell = Cell(n, k, i);
        const double d = s.newFixed[cell] - prob3P(u, s.ay[i], s.by[i], s.cy[i], s.D);
        s.newLoss[cell] = d;
        sum += d * d;
      }
      TermOf(s, k, kFH1) = sum;
    }
    if (s.useOld) {
      const double v = (s.ty[k] - B) / A;
      double sum = 0.0;
      for (std::int32_t i = 1; i <= n; i++) {
        const std::size_t cell = Cell(n, k, i);
        const double d = prob3P(v, s.ax[i], s.bx[i], s.cx[i], s.D) - s.oldFixed[cell];
        s.oldLoss[cell] = d;
        sum += d * d;
      }
      TermOf(s, k, kFH2) = sum;
    }
  }
}

// Points [begin, end] (one-based): the gradient's four integrands, sums over items of L_i D_i, from
// the kept differences; the two integrands of one direction share L_i and E.
void GradientTerms(const HaebaraState& s, double B, double A, std::int32_t begin,
                   std::int32_t end) {
  const std::int32_t n = s.nComItems;
  for (std::int32_t k = begin; k <= end; k++) {
    if (s.useNew) {
      const double t = s.tx[k];
      const double u = A * t + B;
      double sumA = 0.0;
      double sumB = 0.0;
      for (std::int32_t i = 1; i <= n; i++) {
        const double L = s.newLoss[Cell(n, k, i)];
        const NewScaleFactors Di = NewScaleDerivatives(s, i, NewScaleE(s, i, u), t);
        sumA += L * Di.dA;
        sumB += L * Di.dB;
      }
      TermOf(s, k, k21A) = sumA;
      TermOf(s, k, k21B) = sumB;
    }
    if (s.useOld) {
      const double t = s.ty[k];
      const double v = (t - B) / A;
      double sumA = 0.0;
      double sumB = 0.0;
      for (std::int32_t i = 1; i <= n; i++) {
        const double L = s.oldLoss[Cell(n, k, i)];
        const OldScaleFactors Di = OldScaleDerivatives(s, i, OldScaleE(s, i, v), t, B, A);
        sumA += L * Di.dA;
        sumB += L * Di.dB;
      }
      TermOf(s, k, k12A) = sumA;
      TermOf(s, k, k12B) = sumB;
    }
  }
}

// Item·points of one point of both scales used.
std::int64_t ItemsPerPoint(const HaebaraState& s) {
  return static_cast<std::int64_t>(s.nComItems) * ((s.useNew ? 1 : 0) + (s.useOld ? 1 : 0));
}

// Runs body over the points 1..nNodes in one-based ranges, on the fit's threads.
template <typename Body>
void ForPoints(const HaebaraState& s, const Body& body) {
  ForPointRanges(s.workers, s.nNodes, ItemsPerPoint(s),
                 [&body](std::int32_t begin, std::int32_t end) { body(begin + 1, end); });
}

// Carries both scales' differences to (B, A) unless they are there already.
void CarryTerms(HaebaraState& s, double B, double A) {
  if (s.carried.Hold(B, A)) return;
  ForPoints(s,
            [&s, B, A](std::int32_t begin, std::int32_t end) { CarryPoints(s, B, A, begin, end); });
  s.carried.Carry(B, A);
}

// Takes the per-fit storage of the loaded working set and computes its fixed probabilities on the
// fit's threads; false when it cannot be had.
bool PrepareStorage(HaebaraState& s) {
  const std::size_t n = static_cast<std::size_t>(s.nComItems > 0 ? s.nComItems : 0);
  const std::size_t m = static_cast<std::size_t>(s.nNodes > 0 ? s.nNodes : 0);
  const std::size_t perPoint = 4 * n + kTermsPerPoint;
  if (m != 0 && perPoint > SIZE_MAX / sizeof(double) / 2 / m) return false;
  s.block.reset(static_cast<double*>(std::malloc((perPoint * m + 1) * sizeof(double))));
  if (!s.block) return false;
  s.newFixed = s.block.get();
  s.oldFixed = s.newFixed + n * m;
  s.newLoss = s.oldFixed + n * m;
  s.oldLoss = s.newLoss + n * m;
  s.terms = s.oldLoss + n * m;
  ForPoints(s, [&s](std::int32_t begin, std::int32_t end) {
    for (std::int32_t k = begin; k <= end; k++) {
      for (std::int32_t i = 1; i <= s.nComItems; i++) {
        const std::size_t cell = Cell(s.nComItems, k, i);
        if (s.useNew) s.newFixed[cell] = prob3P(s.tx[k], s.ax[i], s.bx[i], s.cx[i], s.D);
        if (s.useOld) s.oldFixed[cell] = prob3P(s.ty[k], s.ay[i], s.by[i], s.cy[i], s.D);
      }
    }
  });
  return true;
}

}  // namespace

void LoadHaebaraCriterion(std::int32_t nItems, std::int32_t nPoints, OneBasedArray ax,
                          OneBasedArray bx, OneBasedArray cx, OneBasedArray ay, OneBasedArray by,
                          OneBasedArray cy, OneBasedArray tx, OneBasedArray wx, OneBasedArray ty,
                          OneBasedArray wy, const CriterionOptions& options) {
  HaebaraState& s = state;
  s = HaebaraState{};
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
  if (nItems == 0 && nPoints == 0) return;  // emptied: nothing to keep
  s.workers =
      FitWorkers(options.workers, options.threads, s.nNodes * ItemsPerPoint(s), s.ownWorkers);
  if (!PrepareStorage(s)) {
    s = HaebaraState{};
    nrerror(kStorageFailure);
  }
}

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
  HaebaraState& s = state;
  CarryTerms(s, transCoef[1], transCoef[2]);
  double newScale = 0.0;
  double oldScale = 0.0;
  for (std::int32_t k = 1; k <= s.nNodes; k++) {
    if (s.useNew) newScale += TermOf(s, k, kFH1) * s.wx[k];
    if (s.useOld) oldScale += TermOf(s, k, kFH2) * s.wy[k];
  }
  return newScale + oldScale;
}

double DsymetricInt21A(double t, const double transCoef[]) {
  const HaebaraState& s = state;
  const double u = transCoef[2] * t + transCoef[1];
  double sum = 0.0;
  for (std::int32_t i = 1; i <= s.nComItems; i++) {
    const double L = loss(s.ax[i], s.bx[i], s.cx[i], t, s.ay[i], s.by[i], s.cy[i], u, s.D);
    sum += L * NewScaleDerivatives(s, i, NewScaleE(s, i, u), t).dA;
  }
  return sum;
}

double DsymetricInt21B(double t, const double transCoef[]) {
  const HaebaraState& s = state;
  const double u = transCoef[2] * t + transCoef[1];
  double sum = 0.0;
  for (std::int32_t i = 1; i <= s.nComItems; i++) {
    const double L = loss(s.ax[i], s.bx[i], s.cx[i], t, s.ay[i], s.by[i], s.cy[i], u, s.D);
    sum += L * NewScaleDerivatives(s, i, NewScaleE(s, i, u), t).dB;
  }
  return sum;
}

double DsymetricInt12A(double t, const double transCoef[]) {
  const HaebaraState& s = state;
  const double A = transCoef[2];
  const double B = transCoef[1];
  const double v = (t - B) / A;
  double sum = 0.0;
  for (std::int32_t i = 1; i <= s.nComItems; i++) {
    const double L = loss(s.ax[i], s.bx[i], s.cx[i], v, s.ay[i], s.by[i], s.cy[i], t, s.D);
    sum += L * OldScaleDerivatives(s, i, OldScaleE(s, i, v), t, B, A).dA;
  }
  return sum;
}

double DsymetricInt12B(double t, const double transCoef[]) {
  const HaebaraState& s = state;
  const double A = transCoef[2];
  const double B = transCoef[1];
  const double v = (t - B) / A;
  double sum = 0.0;
  for (std::int32_t i = 1; i <= s.nComItems; i++) {
    const double L = loss(s.ax[i], s.bx[i], s.cx[i], v, s.ay[i], s.by[i], s.cy[i], t, s.D);
    sum += L * OldScaleDerivatives(s, i, OldScaleE(s, i, v), t, B, A).dB;
  }
  return sum;
}

// The carried probability is subtracted in fH_1 (factor -2) and leads in fH_2 (factor +2).
void DsymetricInt(const double p[], double g[]) {
  HaebaraState& s = state;
  const double B = p[1];
  const double A = p[2];
  CarryTerms(s, B, A);
  if (!s.carried.GradientKept()) {
    ForPoints(s, [&s, B, A](std::int32_t begin, std::int32_t end) {
      GradientTerms(s, B, A, begin, end);
    });
    s.carried.KeepGradient();
  }
  double s21A = 0.0;
  double s12A = 0.0;
  double s21B = 0.0;
  double s12B = 0.0;
  for (std::int32_t k = 1; k <= s.nNodes; k++) {
    if (s.useNew) s21A += TermOf(s, k, k21A) * s.wx[k];
    if (s.useOld) s12A += TermOf(s, k, k12A) * s.wy[k];
    if (s.useNew) s21B += TermOf(s, k, k21B) * s.wx[k];
    if (s.useOld) s12B += TermOf(s, k, k12B) * s.wy[k];
  }
  g[2] = 2.0 * s12A + (-2.0) * s21A;
  g[1] = 2.0 * s12B + (-2.0) * s21B;
}
