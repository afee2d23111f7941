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
  std::size_t blockBytes = 0;    // bytes of `block`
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
// Their exponent for an item of slope a and difficulty b at the carried point x (u or v).
inline double FactorExponent(double D, double x, double b, double a) { return -D * (x - b) * a; }
double NewScaleE(const HaebaraState& s, std::int32_t i, double u) {
  return std::exp(FactorExponent(s.D, u, s.by[i], s.ay[i]));
}
double OldScaleE(const HaebaraState& s, std::int32_t i, double v) {
  return std::exp(FactorExponent(s.D, v, s.bx[i], s.ax[i]));
}

// The new-scale direction's derivative factors share D ay (1 - cy) E and (1 + E)^2:
//   dP(u; old i)/dA = D ay (1 - cy) E t / (1 + E)^2,  dP(u; old i)/dB = D ay (1 - cy) E / (1 +
//   E)^2,
// both 0 where the factor vanishes; the quotients alone have no branch, so that a loop over
// items runs several at a time and clears the vanishing ones afterwards.
struct CarriedDerivatives {
  double dA, dB;
};
inline CarriedDerivatives NewScaleQuotients(double D, double ay, double cy, double E, double t) {
  const double lead = E * D * ay * (1 - cy);
  const double square = (1 + E) * (1 + E);
  return {lead * t / square, lead / square};
}
inline CarriedDerivatives NewScaleDerivatives(const HaebaraState& s, std::int32_t i, double E,
                                              double t) {
  if (derivativeFactorVanishes(E)) return {0.0, 0.0};
  return NewScaleQuotients(s.D, s.ay[i], s.cy[i], E, t);
}

// The old-scale direction's: dP(v; new i)/dA = -D ax (1 - cx) (t - B) E / ((1 + E)^2 A^2) and
// dP(v; new i)/dB = -D ax (1 - cx) E / ((1 + E)^2 A), both 0 where the factor vanishes.
inline CarriedDerivatives OldScaleQuotients(double D, double ax, double cx, double E, double t,
                                            double B, double A) {
  const double lead = -D * ax * (1 - cx);
  const double squareA = (1 + E) * (1 + E) * A;
  return {lead * (t - B) * E / (squareA * A), lead * E / squareA};
}
inline CarriedDerivatives OldScaleDerivatives(const HaebaraState& s, std::int32_t i, double E,
                                              double t, double B, double A) {
  if (derivativeFactorVanishes(E)) return {0.0, 0.0};
  return OldScaleQuotients(s.D, s.ax[i], s.cx[i], E, t, B, A);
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
        const CarriedDerivatives Di = NewScaleDerivatives(s, i, NewScaleE(s, i, u), t);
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
        const CarriedDerivatives Di = OldScaleDerivatives(s, i, OldScaleE(s, i, v), t, B, A);
        sumA += L * Di.dA;
        sumB += L * Di.dB;
      }
      TermOf(s, k, k12A) = sumA;
      TermOf(s, k, k12B) = sumB;
    }
  }
}

// Items per chunk of a block point: each step of a chunk (exponents, curves, derivative factors)
// is a loop of its own, which runs several items at a time where it has no call, and the chunk's
// terms are then added in item order.
constexpr std::int32_t kItemChunk = 64;

// One chunk's per-item values.
struct ChunkValues {
  double fixed[kItemChunk];    // the fixed probability's exponent, then its exponential
  double carried[kItemChunk];  // the carried probability's exponent
  double e[kItemChunk];        // its exponential
  double L[kItemChunk];        // the difference of the two probabilities
  double E[kItemChunk];        // the derivative factors' exponential
  double dA[kItemChunk];       // the derivatives of the carried probability
  double dB[kItemChunk];
};

// One form's item columns, one-based.
struct FormColumns {
  OneBasedArray a, b, c;
};

// The zero-based columns of one form's items of a chunk.
struct ChunkItems {
  const double* a;
  const double* b;
  const double* c;
};
// Items first, first + 1, ... of `form`.
ChunkItems ItemsFrom(const FormColumns& form, std::int32_t first) {
  return {form.a.first + (first - 1), form.b.first + (first - 1), form.c.first + (first - 1)};
}

// The weighted item sums of one point: the criterion's and the gradient's two.
struct ItemSums {
  double sum = 0.0;
  double sumA = 0.0;
  double sumB = 0.0;
};

// The exponentials of a chunk: fixed[j] and e[j] from the exponents, and with kGradient E[j],
// the carried exponential itself wherever the derivative factors' exponent xE[j] is the same double
// (then so is the exponential). The items whose exponents differ, about one in three, are listed
// first and their exponentials taken after, which spares a branch no predictor can learn.
template <bool kGradient>
void ChunkExponentials(std::int32_t count, const double xE[], ChunkValues& w) {
  for (std::int32_t j = 0; j < count; j++) {
    w.fixed[j] = std::exp(w.fixed[j]);
    w.e[j] = std::exp(w.carried[j]);
  }
  if (!kGradient) return;
  std::int32_t differing[kItemChunk];
  std::int32_t nDiffering = 0;
  for (std::int32_t j = 0; j < count; j++) {
    w.E[j] = w.e[j];
    differing[nDiffering] = j;
    nDiffering += xE[j] != w.carried[j] ? 1 : 0;
  }
  for (std::int32_t m = 0; m < nDiffering; m++) w.E[differing[m]] = std::exp(xE[differing[m]]);
}

// Adds a chunk's terms to `sums` in item order: L^2 (kCriterion), L dA and L dB (kGradient), whose
// derivatives are 0 where their factor vanishes.
template <bool kCriterion, bool kGradient>
void AddChunk(std::int32_t count, ChunkValues& w, ItemSums& sums) {
  for (std::int32_t j = 0; j < count; j++) {
    if (kCriterion) sums.sum += w.L[j] * w.L[j];
    if (kGradient) {
      if (derivativeFactorVanishes(w.E[j])) w.dA[j] = w.dB[j] = 0.0;
      sums.sumA += w.L[j] * w.dA[j];
      sums.sumB += w.L[j] * w.dB[j];
    }
  }
}

// One direction's items [0, count) of a chunk at one point: the fixed form's at the scale's point
// t, the carried form's at the carried point x (u or v); L = P(carried) - P(fixed) (kCarriedLeads)
// or P(fixed) - P(carried), and the carried probability's derivatives quotients(a, c, E) of its
// item's a and c, the operations of CarryPoints and GradientTerms.
template <bool kCriterion, bool kGradient, bool kCarriedLeads, typename Quotients>
void ChunkTerms(const ChunkItems& fixed, double t, const ChunkItems& carried, double x, double D,
                std::int32_t count, const Quotients& quotients, ChunkValues& w, ItemSums& sums) {
  double xE[kItemChunk];
  for (std::int32_t j = 0; j < count; j++) {
    w.fixed[j] = curveExponent(t, fixed.a[j], fixed.b[j], D);
    w.carried[j] = curveExponent(x, carried.a[j], carried.b[j], D);
    if (kGradient) xE[j] = FactorExponent(D, x, carried.b[j], carried.a[j]);
  }
  ChunkExponentials<kGradient>(count, xE, w);
  for (std::int32_t j = 0; j < count; j++) {
    const double pFixed = curveFromExponential(fixed.c[j], w.fixed[j]);
    const double pCarried = curveFromExponential(carried.c[j], w.e[j]);
    w.L[j] = kCarriedLeads ? pCarried - pFixed : pFixed - pCarried;
    if (kGradient) {
      const CarriedDerivatives Di = quotients(carried.a[j], carried.c[j], w.E[j]);
      w.dA[j] = Di.dA;
      w.dB[j] = Di.dB;
    }
  }
  AddChunk<kCriterion, kGradient>(count, w, sums);
}

// One direction's item sums at one point, every item a chunk at a time (ChunkTerms).
template <bool kCriterion, bool kGradient, bool kCarriedLeads, typename Quotients>
ItemSums PointTerms(const FormColumns& fixed, double t, const FormColumns& carried, double x,
                    double D, std::int32_t nItems, const Quotients& quotients, ChunkValues& w) {
  ItemSums sums;
  for (std::int32_t first = 1; first <= nItems; first += kItemChunk) {
    ChunkTerms<kCriterion, kGradient, kCarriedLeads>(
        ItemsFrom(fixed, first), t, ItemsFrom(carried, first), x, D,
        std::min(kItemChunk, nItems - first + 1), quotients, w, sums);
  }
  return sums;
}

// Points [begin, end] (one-based) of a block, whose terms are not kept: point k's per-point terms
// at out + kTermsPerPoint (k - begin), the criterion's integrands (kCriterion) and the gradient's
// four (kGradient), with the operations of the kept evaluation in its order.
template <bool kCriterion, bool kGradient>
void BlockPointTerms(const HaebaraState& s, double B, double A, std::int32_t begin,
                     std::int32_t end, double out[]) {
  const FormColumns newForm{s.ax, s.bx, s.cx};
  const FormColumns oldForm{s.ay, s.by, s.cy};
  ChunkValues w;
  for (std::int32_t k = begin; k <= end; k++) {
    double* const r = out + kTermsPerPoint * static_cast<std::size_t>(k - begin);
    if (s.useNew) {
      const double t = s.tx[k];
      const ItemSums sums = PointTerms<kCriterion, kGradient, false>(
          newForm, t, oldForm, A * t + B, s.D, s.nComItems,
          [&s, t](double a, double c, double E) { return NewScaleQuotients(s.D, a, c, E, t); }, w);
      r[kFH1] = sums.sum;
      r[k21A] = sums.sumA;
      r[k21B] = sums.sumB;
    }
    if (s.useOld) {
      const double t = s.ty[k];
      const ItemSums sums = PointTerms<kCriterion, kGradient, true>(
          oldForm, t, newForm, (t - B) / A, s.D, s.nComItems,
          [&s, t, B, A](double a, double c, double E) {
            return OldScaleQuotients(s.D, a, c, E, t, B, A);
          },
          w);
      r[kFH2] = sums.sum;
      r[k12A] = sums.sumA;
      r[k12B] = sums.sumB;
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

// The points [first, first + blockPoints) after the kept ones, at most up to the last, into
// `block`: their per-point terms on the fit's threads, then added to `sums` in point order.
template <bool kCriterion, bool kGradient>
void AddBlock(const HaebaraState& s, double B, double A, std::int32_t first, double block[],
              PointSums& sums) {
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

// Evaluates at (B, A) the criterion and its terms (carry) and the gradient, as asked, with `block`
// for the points that keep no terms, and keeps the values. Past the budget a later gradient would
// compute every difference of those points again, so a criterion evaluation that may be the line
// search's accepted trial computes the gradient's terms with them (ahead): while its running sum,
// which only grows, stays within the criterion at the minimiser's iterate
// (CarriedCoefficients::MayBeTaken). Neither the choice nor its outcome changes a bit.
void EvaluateWith(HaebaraState& s, double B, double A, bool carry, bool gradient, double block[]) {
  bool ahead = carry && !gradient && s.kept < s.nNodes;
  if (carry) {
    ForKeptPoints(
        s, [&s, B, A](std::int32_t begin, std::int32_t end) { CarryPoints(s, B, A, begin, end); });
  }
  PointSums sums;
  if (carry) {
    for (std::int32_t k = 1; k <= s.kept; k++) sums.Add(s, k, &TermOf(s, k, kFH1), true, false);
  }
  const auto withinBound = [&s, &sums] {
    return s.carried.MayBeTaken(sums.newScale + sums.oldScale);
  };
  ahead = ahead && withinBound();
  if (gradient || ahead) {
    ForKeptPoints(s, [&s, B, A](std::int32_t begin, std::int32_t end) {
      GradientTerms(s, B, A, begin, end);
    });
    for (std::int32_t k = 1; k <= s.kept; k++) sums.Add(s, k, &TermOf(s, k, kFH1), false, true);
  }
  for (std::int32_t first = s.kept + 1; first <= s.nNodes; first += s.blockPoints) {
    ahead = ahead && withinBound();
    if (carry && (gradient || ahead)) {
      AddBlock<true, true>(s, B, A, first, block, sums);
    } else if (carry) {
      AddBlock<true, false>(s, B, A, first, block, sums);
    } else {
      AddBlock<false, true>(s, B, A, first, block, sums);
    }
  }
  if (carry) {
    s.criterion = sums.newScale + sums.oldScale;
    s.carried.Carry(B, A);
  }
  if (gradient || ahead) {
    // The carried probability is subtracted in fH_1 (factor -2) and leads in fH_2 (factor +2).
    s.gradient[2] = 2.0 * sums.s12A + (-2.0) * sums.s21A;
    s.gradient[1] = 2.0 * sums.s12B + (-2.0) * sums.s21B;
    s.carried.KeepGradient();
  }
}

// Evaluates at (B, A) what is not kept there already: the criterion, and with `gradient` the
// gradient, whose coefficients are then the minimiser's iterate. Without storage the block lies on
// this thread's stack.
void Evaluate(HaebaraState& s, double B, double A, bool gradient) {
  const bool carry = !s.carried.Hold(B, A);
  const bool compute = gradient && (carry || !s.carried.GradientKept());
  if (carry || compute) {
    if (s.blockTerms != nullptr || s.blockPoints == 0) {
      EvaluateWith(s, B, A, carry, compute, s.blockTerms);
    } else {
      double onStack[kTermsPerPoint * kStackBlockPoints];
      EvaluateWith(s, B, A, carry, compute, onStack);
    }
  }
  if (gradient) s.carried.GradientAskedAt(s.criterion);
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
