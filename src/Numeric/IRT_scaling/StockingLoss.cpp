#include "Numeric/IRT_scaling/StockingLoss.h"

#include <algorithm>
#include <cstddef>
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

// Per-point results of a block of points whose terms are not kept: the gap, then the gradient's
// terms (old scale: the sums of dP*/dA and dP*/dB; new scale: the sum of dP/du and an unused one).
constexpr std::size_t kBlockTermsPerPoint = 3;

// What one scale's points keep between evaluations (zero-based, point k's items in row k).
struct ScaleStore {
  double* curve = nullptr;  // the fixed form's test characteristic curve at each point; null: none
                            // is kept and each evaluation computes it afresh
  std::int32_t kept = 0;    // points [0, kept) keep the three arrays below; the rest run in blocks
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
  // Per-fit storage, within the fit's budget (CarriedTerms.h): the fixed curves, computed once at
  // the load, and for the kept points the carried terms of the last coefficients carried, which a
  // gradient at bit-for-bit the same coefficients reuses; the block of the other points' results.
  MallocBlock block;
  std::size_t blockBytes = 0;  // bytes of `block`
  ScaleStore oldStore, newStore;
  double* blockTerms = nullptr;  // kBlockTermsPerPoint per point of a block; null: on the stack
  std::int32_t blockPoints = 0;  // points per block; 0: every point is kept (or there are none)
  CarriedCoefficients carried;   // the coefficients the kept terms and values below belong to
  double oldTerm = 0.0;          // the criterion's old-scale and new-scale terms there
  double newTerm = 0.0;
  double gradient[3] = {0.0, 0.0, 0.0};      // one-based gradient there, once GradientKept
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

// Old points [begin, end) of a block, whose terms are not kept: for point k, out + 3 (k - begin)
// gets the gap T_old(theta_k) - T_new*(theta_k) and, with kGradient, the sums over items of dP*/dA
// and dP*/dB; the same operations in the same order as CarryToOldPoints and OldScaleGradientTerms,
// a chunk of items at a time.
template <bool kGradient>
void OldBlockPoints(const StockingState& s, double B, double A, std::int32_t begin,
                    std::int32_t end, double out[]) {
  const std::size_t n = static_cast<std::size_t>(s.nComItems);
  double e[kQuotientChunk];
  double qa[kQuotientChunk];
  double qb[kQuotientChunk];
  for (std::int32_t k = begin; k < end; k++) {
    const double theta = s.thetaPoints[k];
    const double curve = s.oldStore.curve != nullptr
                             ? s.oldStore.curve[k]
                             : pOverItems(s.nComItems, s.ay, s.by, s.cy, theta, s.D);
    double Pt = 0.0;
    double pa = 0.0;
    double pb = 0.0;
    for (std::size_t first = 0; first < n; first += kQuotientChunk) {
      const std::size_t count = std::min(kQuotientChunk, n - first);
      for (std::size_t j = 0; j < count; j++) {
        e[j] = curveExponential(theta, s.at[first + j], s.bt[first + j], s.D);
        Pt += curveFromExponential(s.ct[first + j], e[j]);
      }
      if (!kGradient) continue;
      OldScaleQuotients(count, s.cx + first, s.at + first, e, s.D, A, B - theta, qa, qb);
      for (std::size_t j = 0; j < count; j++) {
        if (derivativeFactorVanishes(e[j])) continue;
        pb = pb + qb[j];
        pa = pa + qa[j];
      }
    }
    double* const r = out + kBlockTermsPerPoint * static_cast<std::size_t>(k - begin);
    r[0] = curve - Pt;
    r[1] = pa;
    r[2] = pb;
  }
}

// New points [begin, end) of a block: out + 3 (k - begin) gets the gap T_new(tx_k) -
// T_old(A tx_k + B) and, with kGradient, the sum over items of dP(u; old)/du; the operations of
// CarryToNewPoints and NewScaleGradientTerms.
template <bool kGradient>
void NewBlockPoints(const StockingState& s, double B, double A, std::int32_t begin,
                    std::int32_t end, double out[]) {
  const std::int32_t n = s.nComItems;
  for (std::int32_t k = begin; k < end; k++) {
    const double u = A * s.newScale.thetas[k] + B;
    const double curve = s.newStore.curve != nullptr
                             ? s.newStore.curve[k]
                             : pOverItems(n, s.ax, s.bx, s.cx, s.newScale.thetas[k], s.D);
    double Po = 0.0;
    double slopeSum = 0.0;
    for (std::int32_t j = 0; j < n; j++) {
      const double e = curveExponential(u, s.ay[j], s.by[j], s.D);
      Po += curveFromExponential(s.cy[j], e);
      if (!kGradient || derivativeFactorVanishes(e)) continue;
      slopeSum += (1 - s.cy[j]) * (s.D * s.ay[j]) * e / ((1 + e) * (1 + e));
    }
    double* const r = out + kBlockTermsPerPoint * static_cast<std::size_t>(k - begin);
    r[0] = curve - Po;
    r[1] = slopeSum;
    r[2] = 0.0;
  }
}

// What one evaluation computes: the carried terms and the criterion (carry), the gradient, or
// both; `block` holds the per-point results of one block of points that keep no terms. Past the
// budget a later gradient would compute every exponential of those points again, so a criterion
// evaluation that may be the line search's accepted trial computes the gradient's terms with them
// (ahead): while its running criterion, which only grows, stays within the criterion at the
// minimiser's iterate (CarriedCoefficients::MayBeTaken). Neither the choice nor its outcome
// changes a bit.
struct Evaluation {
  double B, A;
  bool carry;
  bool gradient;
  double* block;
  bool ahead;  // computing the gradient unasked; false once the trial can no longer be taken
  // True while the gradient's terms are being computed.
  bool Gradients() const { return gradient || ahead; }
  // Goes on computing the gradient unasked only while the trial, its criterion `running` so far,
  // may still be taken.
  void Check(const StockingState& s, double running) {
    ahead = ahead && s.carried.MayBeTaken(running);
  }
};

// The points [first, end) that keep no terms, a block at a time: fill(begin, end, out, gradient)
// writes the per-point results of the points [begin, end) to out on the fit's threads, the
// gradient's terms with them while ev.Gradients(), then add(k, r, gradient) takes point k's
// results r, in point order; running() is the criterion so far.
template <typename Fill, typename Add, typename Running>
void ForBlocks(const StockingState& s, Evaluation& ev, std::int32_t first, std::int32_t end,
               const Fill& fill, const Add& add, const Running& running) {
  for (std::int32_t start = first; start < end; start += s.blockPoints) {
    const std::int32_t count = std::min(s.blockPoints, end - start);
    double* const block = ev.block;
    ev.Check(s, running());
    const bool gradient = ev.Gradients();
    ForPointRanges(s.workers, count, s.nComItems,
                   [&fill, block, start, gradient](std::int32_t begin, std::int32_t stop) {
                     fill(start + begin, start + stop,
                          block + kBlockTermsPerPoint * static_cast<std::size_t>(begin), gradient);
                   });
    for (std::int32_t j = 0; j < count; j++) {
      add(start + j, block + kBlockTermsPerPoint * static_cast<std::size_t>(j), gradient);
    }
  }
}

// The old-scale term sum_k w_k gap_k^2 (with ev.carry) and its gradient added to g (while
// ev.Gradients()), point by point in order: the kept points from their terms, the others by
// blocks.
double OldScaleEvaluation(const StockingState& s, Evaluation& ev, double g[]) {
  const std::int32_t kept = s.oldStore.kept;
  const std::int64_t items = s.nComItems;
  double sum = 0.0;
  // sum_k w_k gap_k^2
  const auto addCriterion = [&s, &sum](std::int32_t k, double gap) {
    sum += (gap * gap) * s.thetaWeights[k];
  };
  // g_A += -2 gap_k w_k pa_k, g_B += -2 gap_k w_k pb_k
  const auto addGradient = [&s, g](std::int32_t k, double gap, double pa, double pb) {
    const double factor = -2 * gap * s.thetaWeights[k];
    g[2] = g[2] + factor * pa;
    g[1] = g[1] + factor * pb;
  };
  if (ev.carry) {
    ForPointRanges(s.workers, kept, items,
                   [&s](std::int32_t begin, std::int32_t end) { CarryToOldPoints(s, begin, end); });
    for (std::int32_t k = 0; k < kept; k++) addCriterion(k, s.oldStore.gap[k]);
  }
  ev.Check(s, sum);
  if (ev.Gradients()) {
    ForPointRanges(s.workers, kept, items, [&s, &ev](std::int32_t begin, std::int32_t end) {
      OldScaleGradientTerms(s, ev.B, ev.A, begin, end);
    });
    for (std::int32_t k = 0; k < kept; k++) {
      const std::size_t row = 2 * static_cast<std::size_t>(k);
      addGradient(k, s.oldStore.gap[k], s.oldStore.terms[row], s.oldStore.terms[row + 1]);
    }
  }
  ForBlocks(
      s, ev, kept, s.nNodes,
      [&s, &ev](std::int32_t begin, std::int32_t end, double out[], bool gradient) {
        if (gradient) {
          OldBlockPoints<true>(s, ev.B, ev.A, begin, end, out);
        } else {
          OldBlockPoints<false>(s, ev.B, ev.A, begin, end, out);
        }
      },
      [&ev, &addCriterion, &addGradient](std::int32_t k, const double r[], bool gradient) {
        if (ev.carry) addCriterion(k, r[0]);
        if (gradient) addGradient(k, r[0], r[1], r[2]);
      },
      [&sum] { return sum; });
  return sum;
}

// The new-scale term sum_k wx_k gap_k^2 (with ev.carry) and its gradient added to g (while
// ev.Gradients()): du/dB = 1, du/dA = t. The running criterion is oldTerm plus the term so far.
double NewScaleEvaluation(const StockingState& s, Evaluation& ev, double oldTerm, double g[]) {
  const std::int32_t kept = s.newStore.kept;
  const std::int64_t items = s.nComItems;
  double sum = 0.0;
  double gB = 0.0;
  double gA = 0.0;
  const auto addCriterion = [&s, &sum](std::int32_t k, double gap) {
    sum += (gap * gap) * s.newScale.weights[k];
  };
  const auto addGradient = [&s, &gB, &gA](std::int32_t k, double gap, double slopeSum) {
    const double factor = -2 * gap * s.newScale.weights[k] * slopeSum;
    gB += factor;
    gA += factor * s.newScale.thetas[k];
  };
  if (ev.carry) {
    ForPointRanges(s.workers, kept, items, [&s, &ev](std::int32_t begin, std::int32_t end) {
      CarryToNewPoints(s, ev.B, ev.A, begin, end);
    });
    for (std::int32_t k = 0; k < kept; k++) addCriterion(k, s.newStore.gap[k]);
  }
  ev.Check(s, oldTerm + sum);
  if (ev.Gradients()) {
    ForPointRanges(s.workers, kept, items, [&s](std::int32_t begin, std::int32_t end) {
      NewScaleGradientTerms(s, begin, end);
    });
    for (std::int32_t k = 0; k < kept; k++) addGradient(k, s.newStore.gap[k], s.newStore.terms[k]);
  }
  ForBlocks(
      s, ev, kept, s.newScale.nThetas,
      [&s, &ev](std::int32_t begin, std::int32_t end, double out[], bool gradient) {
        if (gradient) {
          NewBlockPoints<true>(s, ev.B, ev.A, begin, end, out);
        } else {
          NewBlockPoints<false>(s, ev.B, ev.A, begin, end, out);
        }
      },
      [&ev, &addCriterion, &addGradient](std::int32_t k, const double r[], bool gradient) {
        if (ev.carry) addCriterion(k, r[0]);
        if (gradient) addGradient(k, r[0], r[1]);
      },
      [oldTerm, &sum] { return oldTerm + sum; });
  if (ev.Gradients()) {
    g[1] = g[1] + gB;
    g[2] = g[2] + gA;
  }
  return sum;
}

// The criterion from its terms: the old-scale term, or with the new scale used the sum of both.
double CriterionOf(const StockingState& s, double oldTerm, double newTerm) {
  if (!s.useNew) return oldTerm;
  return oldTerm + newTerm;
}

// Evaluates both scales as ev says, with ev.block the block of the points that keep no terms, and
// keeps the criterion's terms and the gradient at the coefficients.
void EvaluateWith(StockingState& s, Evaluation& ev) {
  double g[3] = {0.0, 0.0, 0.0};
  const double oldTerm = s.useOld ? OldScaleEvaluation(s, ev, g) : 0.0;
  const double newTerm = s.useNew ? NewScaleEvaluation(s, ev, oldTerm, g) : 0.0;
  if (ev.carry) {
    s.oldTerm = oldTerm;
    s.newTerm = newTerm;
    s.carried.Carry(ev.B, ev.A);
  }
  if (ev.Gradients()) {
    s.gradient[1] = g[1];
    s.gradient[2] = g[2];
    s.carried.KeepGradient();
  }
}

// Evaluates at (B, A) what is not kept there already: the carried terms and the criterion, and
// with `gradient` the gradient, whose coefficients are then the minimiser's iterate. Without
// storage the block lies on this thread's stack.
void Evaluate(StockingState& s, double B, double A, bool gradient) {
  const bool carry = !s.carried.Hold(B, A);
  const bool compute = gradient && (carry || !s.carried.GradientKept());
  Evaluation ev{B, A, carry, compute, s.blockTerms, carry && !compute && s.blockPoints != 0};
  if (ev.carry || ev.gradient) {
    if (ev.block != nullptr || s.blockPoints == 0) {
      EvaluateWith(s, ev);
    } else {
      double onStack[kBlockTermsPerPoint * kStackBlockPoints];
      ev.block = onStack;
      EvaluateWith(s, ev);
    }
  }
  if (gradient) s.carried.GradientAskedAt(CriterionOf(s, s.oldTerm, s.newTerm));
}

// Lays out one scale's kept terms from `next` (nKept points, `termsPerPoint` terms each) and
// advances it.
void LayOutKept(ScaleStore& store, double*& next, std::size_t nItems, std::size_t nKept,
                std::size_t termsPerPoint) {
  store.kept = static_cast<std::int32_t>(nKept);
  store.gap = next;
  store.exps = store.gap + nKept;
  store.terms = store.exps + nItems * nKept;
  next = store.terms + termsPerPoint * nKept;
}

// Takes the per-fit storage of the loaded state within `budget` bytes and computes its fixed
// curves on the fit's threads. Every point keeps its terms when they all fit (the fixed curves,
// then each scale's gap, exponentials and gradient terms, point by point); otherwise the fixed
// curves, a block for the other points (at most half of what is left) and the terms of as many
// first points as fit. With too small a budget, or when the storage cannot be had, nothing is
// kept: the evaluations then compute the fixed curves too, with the same bits.
void PrepareStorage(StockingState& s, std::size_t budget) {
  const std::uint64_t n = static_cast<std::uint64_t>(std::max<std::int32_t>(s.nComItems, 0));
  const std::uint64_t nOld =
      s.useOld ? static_cast<std::uint64_t>(std::max<std::int32_t>(s.nNodes, 0)) : 0;
  const std::uint64_t nNew =
      s.useNew ? static_cast<std::uint64_t>(std::max<std::int32_t>(s.newScale.nThetas, 0)) : 0;
  constexpr std::uint64_t kDouble = sizeof(double);
  // Doubles per kept point: gap, exponentials and gradient terms (two old, one new).
  const std::uint64_t keptOld = n + 3;
  const std::uint64_t keptNew = n + 2;
  std::uint64_t remaining = budget;
  std::uint64_t oldPoints = 0;
  std::uint64_t newPoints = 0;
  std::uint64_t blockPoints = 0;
  // the fixed curves and the one spare double
  bool stored = TakeBytes(nOld + nNew + 1, kDouble, remaining);
  if (stored) {
    std::uint64_t all = remaining;
    if (TakeBytes(nOld, keptOld * kDouble, all) && TakeBytes(nNew, keptNew * kDouble, all)) {
      oldPoints = nOld;
      newPoints = nNew;
    } else {
      blockPoints = std::min<std::uint64_t>({static_cast<std::uint64_t>(BlockPoints(s.nComItems)),
                                             std::max(nOld, nNew),
                                             remaining / 2 / (kBlockTermsPerPoint * kDouble)});
      stored = blockPoints > 0;
      remaining -= blockPoints * kBlockTermsPerPoint * kDouble;
      oldPoints = PiecesThatFit(nOld, keptOld * kDouble, remaining);
      remaining -= oldPoints * keptOld * kDouble;
      newPoints = PiecesThatFit(nNew, keptNew * kDouble, remaining);
    }
  }
  const std::uint64_t doubles = nOld + nNew + oldPoints * keptOld + newPoints * keptNew +
                                blockPoints * kBlockTermsPerPoint + 1;
  if (stored) s.block.reset(static_cast<double*>(std::malloc(doubles * kDouble)));
  if (!s.block) {
    // Nothing kept: the stores stay empty and every point runs in blocks on the stack.
    s.blockPoints = kStackBlockPoints;
    return;
  }
  s.blockBytes = doubles * kDouble;
  double* next = s.block.get();
  if (oldPoints == nOld && newPoints == nNew) {
    // Each scale's curve beside its terms, as the storage has always been laid out.
    s.oldStore.curve = next;
    next += nOld;
    LayOutKept(s.oldStore, next, n, nOld, 2);
    s.newStore.curve = next;
    next += nNew;
    LayOutKept(s.newStore, next, n, nNew, 1);
  } else {
    s.oldStore.curve = next;
    s.newStore.curve = next + nOld;
    next += nOld + nNew;
    LayOutKept(s.oldStore, next, n, oldPoints, 2);
    LayOutKept(s.newStore, next, n, newPoints, 1);
    s.blockTerms = next;
    s.blockPoints = static_cast<std::int32_t>(blockPoints);
  }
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
  Evaluate(s, transCoef[1], transCoef[2], false);
  return CriterionOf(s, s.oldTerm, s.newTerm);
}

void DfuncLossSL_E(const double p[], double g[]) {
  StockingState& s = state;
  TransItemParam(s.nComItems, &p[1], s.ax, s.bx, s.cx, s.at, s.bt, s.ct);
  Evaluate(s, p[1], p[2], true);
  g[1] = s.gradient[1];
  g[2] = s.gradient[2];
}

void LoadStockingCriterion(std::int32_t nItems, std::int32_t nThetas,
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
  const std::int64_t oldPoints = s.useOld ? std::max(nThetas, 0) : 0;
  const std::int64_t newPoints = s.useNew ? std::max(newScale.nThetas, 0) : 0;
  s.workers = FitWorkers(options.workers, options.threads, std::max(oldPoints, newPoints) * nItems,
                         s.ownWorkers);
  // The tables: a point and a weight per point of each scale used.
  const auto tableBytes = static_cast<std::uint64_t>(oldPoints + newPoints) * 2 * sizeof(double);
  PrepareStorage(s, KeptBudget(options.keptBytes, tableBytes));
}

KeptTermsLayout StockingKeptTerms() {
  const StockingState& s = state;
  KeptTermsLayout layout;
  layout.stored = s.block != nullptr;
  layout.keptOldPoints = s.oldStore.kept;
  layout.keptNewPoints = s.newStore.kept;
  layout.blockPoints = s.blockPoints;
  layout.bytes = s.blockBytes;
  return layout;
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
