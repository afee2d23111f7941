#include "Numeric/IRT_scaling/symetricInt.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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
  // Per-fit storage, within the fit's budget (CarriedTerms.h), zero-based, point k's items in row
  // k, for the kept points 1..kept: the probabilities that do not depend on the coefficients
  // (P(tx_k; new i), P(ty_k; old i)), computed once at the load; the differences L of the last
  // coefficients carried, which a gradient at bit-for-bit the same coefficients reuses; the
  // per-point terms. The other points are evaluated in blocks, their per-point terms in
  // blockTerms (null: on the evaluating thread's stack).
  MallocBlock block;
  std::size_t blockBytes = 0;  // bytes of `block`
  std::int32_t kept = 0;         // points 1..kept keep the arrays below
  double* newFixed = nullptr;    // P(tx_k; new i)
  double* oldFixed = nullptr;    // P(ty_k; old i)
  double* newLoss = nullptr;     // P(tx_k; new i) - P(A tx_k + B; old i)
  double* oldLoss = nullptr;     // P((ty_k - B) / A; new i) - P(ty_k; old i)
  double* terms = nullptr;       // kTermsPerPoint per point
  double* blockTerms = nullptr;  // kTermsPerPoint per point of a block
  std::int32_t blockPoints = 0;  // points per block; 0: every point is kept (or there are none)
  CarriedCoefficients carried;   // the coefficients the kept terms and values belong to
  double criterion = 0.0;        // the criterion there
  double gradient[3] = {0.0, 0.0, 0.0};      // one-based gradient there, once GradientKept
  std::unique_ptr<PointWorkers> ownWorkers;  // the fit's own helpers, when it has them
  PointWorkers* workers = nullptr;           // the helpers it runs on: its own or its caller's
};

// Each thread fits on its own working set, so fits on different threads do not meet.
thread_local HaebaraState state;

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
double NewScaleExponent(const HaebaraState& s, std::int32_t i, double u) {
  return -s.D * (u - s.by[i]) * s.ay[i];
}
double OldScaleExponent(const HaebaraState& s, std::int32_t i, double v) {
  return -s.D * (v - s.bx[i]) * s.ax[i];
}
double NewScaleE(const HaebaraState& s, std::int32_t i, double u) {
  return std::exp(NewScaleExponent(s, i, u));
}
double OldScaleE(const HaebaraState& s, std::int32_t i, double v) {
  return std::exp(OldScaleExponent(s, i, v));
}

// The new-scale direction's derivative factors share D ay (1 - cy) E and (1 + E)^2:
//   dP(u; old i)/dA = D ay (1 - cy) E t / (1 + E)^2,  dP(u; old i)/dB = D ay (1 - cy) E / (1 +
//   E)^2.
struct NewScaleFactors {
  double dA, dB;
};
inline NewScaleFactors NewScaleDerivatives(const HaebaraState& s, std::int32_t i, double E,
                                           double t) {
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
inline OldScaleFactors OldScaleDerivatives(const HaebaraState& s, std::int32_t i, double E,
                                           double t, double B, double A) {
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

// Points [begin, end] (one-based) of a block, whose terms are not kept: point k's per-point terms
// at out + kTermsPerPoint (k - begin), the criterion's integrands (kCriterion) and the gradient's
// four (kGradient), with the operations of the kept evaluation in its order: the fixed
// probability, the carried one, their difference L, and E. E is the carried probability's own
// exponential wherever their exponents are the same double (then so is the exponential).
template <bool kCriterion, bool kGradient>
void BlockPointTerms(const HaebaraState& s, double B, double A, std::int32_t begin,
                     std::int32_t end, double out[]) {
  const std::int32_t n = s.nComItems;
  for (std::int32_t k = begin; k <= end; k++) {
    double* const r = out + kTermsPerPoint * static_cast<std::size_t>(k - begin);
    if (s.useNew) {
      const double t = s.tx[k];
      const double u = A * t + B;
      double sum = 0.0;
      double sumA = 0.0;
      double sumB = 0.0;
      for (std::int32_t i = 1; i <= n; i++) {
        const double x = curveExponent(u, s.ay[i], s.by[i], s.D);
        const double e = std::exp(x);
        const double d =
            prob3P(t, s.ax[i], s.bx[i], s.cx[i], s.D) - curveFromExponential(s.cy[i], e);
        if (kCriterion) sum += d * d;
        if (kGradient) {
          const double xE = NewScaleExponent(s, i, u);
          const NewScaleFactors Di = NewScaleDerivatives(s, i, xE == x ? e : std::exp(xE), t);
          sumA += d * Di.dA;
          sumB += d * Di.dB;
        }
      }
      r[kFH1] = sum;
      r[k21A] = sumA;
      r[k21B] = sumB;
    }
    if (s.useOld) {
      const double t = s.ty[k];
      const double v = (t - B) / A;
      double sum = 0.0;
      double sumA = 0.0;
      double sumB = 0.0;
      for (std::int32_t i = 1; i <= n; i++) {
        const double x = curveExponent(v, s.ax[i], s.bx[i], s.D);
        const double e = std::exp(x);
        const double d =
            curveFromExponential(s.cx[i], e) - prob3P(t, s.ay[i], s.by[i], s.cy[i], s.D);
        if (kCriterion) sum += d * d;
        if (kGradient) {
          const double xE = OldScaleExponent(s, i, v);
          const OldScaleFactors Di = OldScaleDerivatives(s, i, xE == x ? e : std::exp(xE), t, B, A);
          sumA += d * Di.dA;
          sumB += d * Di.dB;
        }
      }
      r[kFH2] = sum;
      r[k12A] = sumA;
      r[k12B] = sumB;
    }
  }
}

// Item·points of one point of both scales used.
std::int64_t ItemsPerPoint(const HaebaraState& s) {
  return static_cast<std::int64_t>(s.nComItems) * ((s.useNew ? 1 : 0) + (s.useOld ? 1 : 0));
}

// Runs body over the kept points 1..kept in one-based ranges, on the fit's threads.
template <typename Body>
void ForKeptPoints(const HaebaraState& s, const Body& body) {
  ForPointRanges(s.workers, s.kept, ItemsPerPoint(s),
                 [&body](std::int32_t begin, std::int32_t end) { body(begin + 1, end); });
}

// The weighted sums over points, in point order, of the per-point terms.
struct PointSums {
  double newScale = 0.0, oldScale = 0.0;      // the criterion's
  double s21A = 0.0, s12A = 0.0, s21B = 0.0;  // the gradient's
  double s12B = 0.0;
  // Adds point k's terms r: the criterion's (criterion) and the gradient's (gradient).
  void Add(const HaebaraState& s, std::int32_t k, const double r[], bool criterion, bool gradient) {
    if (criterion) {
      if (s.useNew) newScale += r[kFH1] * s.wx[k];
      if (s.useOld) oldScale += r[kFH2] * s.wy[k];
    }
    if (gradient) {
      if (s.useNew) s21A += r[k21A] * s.wx[k];
      if (s.useOld) s12A += r[k12A] * s.wy[k];
      if (s.useNew) s21B += r[k21B] * s.wx[k];
      if (s.useOld) s12B += r[k12B] * s.wy[k];
    }
  }
};

// The points after the kept ones, a block at a time into `block`: their per-point terms on the
// fit's threads, then added to `sums` in point order.
template <bool kCriterion, bool kGradient>
void BlockSums(const HaebaraState& s, double B, double A, double block[], PointSums& sums) {
  for (std::int32_t first = s.kept + 1; first <= s.nNodes; first += s.blockPoints) {
    const std::int32_t count = std::min(s.blockPoints, s.nNodes - first + 1);
    ForPointRanges(s.workers, count, ItemsPerPoint(s),
                   [&s, B, A, block, first](std::int32_t begin, std::int32_t end) {
                     BlockPointTerms<kCriterion, kGradient>(
                         s, B, A, first + begin, first + end - 1,
                         block + kTermsPerPoint * static_cast<std::size_t>(begin));
                   });
    for (std::int32_t j = 0; j < count; j++) {
      sums.Add(s, first + j, block + kTermsPerPoint * static_cast<std::size_t>(j), kCriterion,
               kGradient);
    }
  }
}

// Evaluates at (B, A) the criterion and its terms (carry) and the gradient, as asked, with `block`
// for the points that keep no terms, and keeps the values.
void EvaluateWith(HaebaraState& s, double B, double A, bool carry, bool gradient, double block[]) {
  if (carry) {
    ForKeptPoints(
        s, [&s, B, A](std::int32_t begin, std::int32_t end) { CarryPoints(s, B, A, begin, end); });
  }
  if (gradient) {
    ForKeptPoints(s, [&s, B, A](std::int32_t begin, std::int32_t end) {
      GradientTerms(s, B, A, begin, end);
    });
  }
  PointSums sums;
  for (std::int32_t k = 1; k <= s.kept; k++) sums.Add(s, k, &TermOf(s, k, kFH1), carry, gradient);
  if (carry && gradient) {
    BlockSums<true, true>(s, B, A, block, sums);
  } else if (carry) {
    BlockSums<true, false>(s, B, A, block, sums);
  } else {
    BlockSums<false, true>(s, B, A, block, sums);
  }
  if (carry) {
    s.criterion = sums.newScale + sums.oldScale;
    s.carried.Carry(B, A);
  }
  if (gradient) {
    // The carried probability is subtracted in fH_1 (factor -2) and leads in fH_2 (factor +2).
    s.gradient[2] = 2.0 * sums.s12A + (-2.0) * sums.s21A;
    s.gradient[1] = 2.0 * sums.s12B + (-2.0) * sums.s21B;
    s.carried.KeepGradient();
  }
}

// Evaluates at (B, A) what is not kept there already: the criterion, and with `gradient` the
// gradient. Without storage the block lies on this thread's stack.
void Evaluate(HaebaraState& s, double B, double A, bool gradient) {
  const bool carry = !s.carried.Hold(B, A);
  gradient = gradient && (carry || !s.carried.GradientKept());
  if (!carry && !gradient) return;
  if (s.blockTerms != nullptr || s.blockPoints == 0) {
    EvaluateWith(s, B, A, carry, gradient, s.blockTerms);
    return;
  }
  double onStack[kTermsPerPoint * kStackBlockPoints];
  EvaluateWith(s, B, A, carry, gradient, onStack);
}

// Takes the per-fit storage of the loaded working set within `budget` bytes and computes its fixed
// probabilities on the fit's threads. Every point keeps its terms when they all fit; otherwise a
// block for the other points (at most half the budget) and the terms of as many first points as
// fit. With too small a budget, or when the storage cannot be had, nothing is kept.
void PrepareStorage(HaebaraState& s, std::size_t budget) {
  const std::uint64_t n = static_cast<std::uint64_t>(s.nComItems > 0 ? s.nComItems : 0);
  const std::uint64_t m = static_cast<std::uint64_t>(s.nNodes > 0 ? s.nNodes : 0);
  constexpr std::uint64_t kDouble = sizeof(double);
  const std::uint64_t perPoint = 4 * n + kTermsPerPoint;  // doubles per kept point
  std::uint64_t remaining = budget;
  std::uint64_t keptPoints = m;
  std::uint64_t blockPoints = 0;
  bool stored = TakeBytes(1, kDouble, remaining);  // the one spare double
  std::uint64_t all = remaining;
  if (stored && !TakeBytes(m, perPoint * kDouble, all)) {
    blockPoints =
        std::min<std::uint64_t>({static_cast<std::uint64_t>(BlockPoints(ItemsPerPoint(s))), m,
                                 remaining / 2 / (kTermsPerPoint * kDouble)});
    stored = blockPoints > 0;
    remaining -= blockPoints * kTermsPerPoint * kDouble;
    keptPoints = PiecesThatFit(m, perPoint * kDouble, remaining);
  }
  const std::uint64_t doubles = perPoint * keptPoints + kTermsPerPoint * blockPoints + 1;
  if (stored) s.block.reset(static_cast<double*>(std::malloc(doubles * kDouble)));
  if (!s.block) {
    s.blockPoints = kStackBlockPoints;  // nothing kept: every point runs in blocks on the stack
    return;
  }
  s.blockBytes = doubles * kDouble;
  s.kept = static_cast<std::int32_t>(keptPoints);
  s.newFixed = s.block.get();
  s.oldFixed = s.newFixed + n * keptPoints;
  s.newLoss = s.oldFixed + n * keptPoints;
  s.oldLoss = s.newLoss + n * keptPoints;
  s.terms = s.oldLoss + n * keptPoints;
  if (blockPoints > 0) {
    s.blockTerms = s.terms + kTermsPerPoint * keptPoints;
    s.blockPoints = static_cast<std::int32_t>(blockPoints);
  }
  ForKeptPoints(s, [&s](std::int32_t begin, std::int32_t end) {
    for (std::int32_t k = begin; k <= end; k++) {
      for (std::int32_t i = 1; i <= s.nComItems; i++) {
        const std::size_t cell = Cell(s.nComItems, k, i);
        if (s.useNew) s.newFixed[cell] = prob3P(s.tx[k], s.ax[i], s.bx[i], s.cx[i], s.D);
        if (s.useOld) s.oldFixed[cell] = prob3P(s.ty[k], s.ay[i], s.by[i], s.cy[i], s.D);
      }
    }
  });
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
  // The tables: a point and a weight per point of each scale used.
  const std::uint64_t scales = (s.useNew ? 1 : 0) + (s.useOld ? 1 : 0);
  const std::uint64_t tableBytes =
      static_cast<std::uint64_t>(std::max(nPoints, 0)) * scales * 2 * sizeof(double);
  PrepareStorage(s, KeptBudget(options.keptBytes, tableBytes));
}

KeptTermsLayout HaebaraKeptTerms() {
  const HaebaraState& s = state;
  KeptTermsLayout layout;
  layout.stored = s.block != nullptr;
  layout.keptOldPoints = s.useOld ? s.kept : 0;
  layout.keptNewPoints = s.useNew ? s.kept : 0;
  layout.blockPoints = s.blockPoints;
  layout.bytes = s.blockBytes;
  return layout;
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
  Evaluate(s, transCoef[1], transCoef[2], false);
  return s.criterion;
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

void DsymetricInt(const double p[], double g[]) {
  HaebaraState& s = state;
  Evaluate(s, p[1], p[2], true);
  g[1] = s.gradient[1];
  g[2] = s.gradient[2];
}
