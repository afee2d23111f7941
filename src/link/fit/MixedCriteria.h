// The characteristic-curve criteria of forms that mix dichotomous (1PL, 2PL, 3PL) and polytomous
// (GRM, GPCM, PCM) common items, with their analytic gradients in the slope A and intercept B of
// theta_old = A theta_new + B:
//   Haebara over the category response functions, on the old scale
//     Q_old = sum_m W_m sum_i sum_cols (P_col(theta_m; old i) - P_col((theta_m - B) / A; new i))^2
//   and on the new scale Q_new the same over the new points t_m with the old item at A t_m + B;
//   a dichotomous item is one column (P), a k-category item k columns (ItemModels.h);
//   Stocking-Lord over the expected scores TCC(theta) = sum_i sum_j j P_ij(theta),
//     F_old = sum_m W_m (TCC_old(theta_m) - TCC_new((theta_m - B) / A))^2, F_new likewise.
// With per-scale weights each half is divided by sum W of its scale (Haebara: by the number of
// columns times sum W); the symmetric criterion is the old half plus the new half.
//
// Evaluation: what does not depend on (A, B) (the old items at the old points, the new items at
// the new points) is computed once per MixedEvaluator: Haebara's column probabilities within the
// classic fits' byte budget (beyond it they are computed again at each evaluation, with the same
// bits), the
// expected-score curves always (one double per point). The gradient comes from the same pass and
// the same exponentials as the criterion. The points are cut into blocks of kMixedPointsPerBlock
// whatever the thread count; each block's sums are added in point order and the blocks in block
// order, so every result is the same to the bit on any number of threads.
//
// Index base: zero-based; row i of newCommon and oldCommon is one common item on the two forms.
// Module state: none; each MixedEvaluator owns its fixed terms and, for threads > 1 without a
// caller's PointWorkers, its helper threads.
#ifndef QZ_LINK_FIT_MIXEDCRITERIA_H
#define QZ_LINK_FIT_MIXEDCRITERIA_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/LinkModel.h"

class PointWorkers;

namespace qz {

// Points per block of the sums; the block boundaries never depend on the thread count.
constexpr std::int32_t kMixedPointsPerBlock = 64;

// One mixed-format linking problem: the common items of both forms (not owned; they must outlive
// every evaluator made from the problem), the points in use on each scale with their weights
// (weights.size() == points.size()), the scaling constant, the scales compared on, and whether each
// half is divided by its own weight sum.
struct MixedProblem {
  const std::vector<Item>* newCommon = nullptr;
  const std::vector<Item>* oldCommon = nullptr;  // row i the same item as newCommon's row i
  PointSet oldScale;
  PointSet newScale;
  double D = 1.7;
  Direction direction = Direction::oldScale;
  bool perScaleWeights = false;
};

// How an evaluator runs: on `threads` threads (its own helpers) or on the caller's `workers`, and
// with what budget for the fixed terms.
struct MixedRunOptions {
  std::int32_t threads = 1;
  PointWorkers* workers = nullptr;  // kept by the caller across fits; null: own helpers
  // Bytes Haebara's fixed column probabilities of both scales may take (points x columns x 8);
  // beyond it they are computed at each evaluation instead. 0: the classic fits' budget
  // (KeptBudget: the larger of 48 MiB and the bytes of the points and weights in use).
  std::size_t fixedBudgetBytes = 0;
};

// Why `method` cannot be evaluated on `problem`, or empty when it can: not a curve method, no or
// unpaired items, an item whose model or category count differs between the forms or whose steps
// do not fit its model, a parameter, point, weight or D that is not finite, a used scale without
// points or with weights that do not match them, or (per-scale weights) a zero weight sum.
std::string MixedProblemFailure(Method method, const MixedProblem& problem);

// The criterion `method` (stockingLord or haebara) of one problem, prepared once and evaluated at
// any (A, B). Not safe to share between threads; each evaluation may use the options' threads.
class MixedEvaluator {
 public:
  // Checks the problem (failure() says why it cannot be evaluated) and computes its fixed terms.
  // `problem` is copied; the items it points to must outlive the evaluator.
  MixedEvaluator(Method method, const MixedProblem& problem, const MixedRunOptions& options = {});
  ~MixedEvaluator();
  MixedEvaluator(const MixedEvaluator&) = delete;
  MixedEvaluator& operator=(const MixedEvaluator&) = delete;

  // Empty when the problem can be evaluated; else MixedProblemFailure's reason.
  const std::string& failure() const;
  // True when Haebara's fixed column probabilities are kept (they fit the budget).
  bool KeepsFixedTerms() const;

  // The criterion at (slope, intercept); out: dF/dB and dF/dA (either may be null). Called again
  // at bit-for-bit the same coefficients it returns the kept values without computing. NaN (and NaN
  // gradients) when failure() is not empty.
  double Evaluate(double slope, double intercept, double* gradientIntercept, double* gradientSlope);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One evaluation of `method` on `problem` at (slope, intercept), out: the gradient; NaN (and NaN
// gradients) when MixedProblemFailure is not empty. A fit should keep a MixedEvaluator instead.
double MixedCriterion(Method method, const MixedProblem& problem, double slope, double intercept,
                      double* gradientIntercept, double* gradientSlope,
                      const MixedRunOptions& options = {});

}  // namespace qz

#endif  // QZ_LINK_FIT_MIXEDCRITERIA_H
