// Stocking-Lord criterion: the weighted squared distance between the two forms' test
// characteristic curves, compared on the old scale's points (the classic criterion), on the new
// scale's points, or on both; its analytic gradient and the fit that minimises it.
//
// Index base: transCoef, p and g are one-based (element 1 the intercept B, element 2 the slope A);
// the item columns, points and weights of StockingScaleTrans are zero-based.
// Module state (private, one per thread): the items, points, weights and options of the running
// fit and its block of transformed parameters, loaded by LoadStockingCriterion (StockingScaleTrans
// loads it and clears it again before it returns or unwinds) and valid only while those arrays
// live; the fit's own storage, within its budget (CarriedTerms.h, options.keptBytes): the fixed
// curves (8 bytes per point of each scale used) and the last evaluation's terms of the points that
// fit (8 (nItems + 3) bytes per old point, 8 (nItems + 2) per new point; all of them when they
// fit, and a block for the other points' results otherwise); and, for options.threads > 1, its
// helper threads unless it runs on the caller's (options.workers). The criterion and gradient may
// be called only after a load, on the thread that loaded.
// Evaluation: the fixed form's curve at each point is computed once per load; a gradient at the
// coefficients of the last evaluation, bit for bit, reuses the kept points' exponentials and
// computes the others' afresh, and a criterion or gradient there again returns the value kept
// (the fit's report evaluates both at the minimiser's last point again). Past the budget a
// criterion evaluation computes the gradient's terms too while its running sum stays within the
// criterion at the last gradient's coefficients (the minimiser's iterate, which a trial must go
// below to be taken), so that the gradient asked there next is kept. Every sum runs in point order
// and item order, whatever the thread count and the budget, so the bits never depend on them.
// Without storage (none could be had) the fixed curves are computed at each evaluation.
#ifndef QZ_NUMERIC_IRT_SCALING_STOCKINGLOSS_H
#define QZ_NUMERIC_IRT_SCALING_STOCKINGLOSS_H

#include <cstdint>

#include "Numeric/IRT_scaling/curveCriterion.h"

// The new scale's points and weights, read by a direction that uses the new scale.
struct StockingNewScale {
  std::int32_t nThetas = 0;
  const double* thetas = nullptr;
  const double* weights = nullptr;
};

// F(B, A) at B = transCoef[1], A = transCoef[2]: with T_old and T_new the test characteristic
// curves of the old and new items, T_new* the new items carried to the old scale and T_old# the
// old items seen from the new scale (T_old#(t) = T_old(A t + B)),
//   old-scale term  sum_k w_k  (T_old(theta_k) - T_new*(theta_k))^2,
//   new-scale term  sum_k wx_k (T_new(tx_k) - T_old#(tx_k))^2,
// the old-scale term, the new-scale term or (symmetric) their sum, as the loaded direction says.
double funcLossSL_C(const double transCoef[]);

// g[1] = dF/dB and g[2] = dF/dA at B = p[1], A = p[2].
void DfuncLossSL_E(const double p[], double g[]);

// Loads this thread's criterion state for the items and points below, with `work` (3 * nItems
// doubles, the caller's) as the block of transformed parameters. The criterion and gradient may
// then be evaluated while the arrays live; StockingScaleTrans loads it for its own fit. The
// per-point terms are computed on options.threads threads (on options.workers when given) where
// the work is large enough. When the fit's own storage cannot be had, it keeps nothing and the
// evaluations compute everything afresh, with the same bits.
void LoadStockingCriterion(std::int32_t nItems, std::int32_t nThetas,
                           const double* const itemParamNew[3], const double* const itemParamOld[3],
                           const double thetas[], const double thetaWt[], double work[],
                           const CriterionOptions& options = kClassicStockingOptions,
                           const StockingNewScale& newScale = {});

// Fits (A, B) from the starting values in slope and intercept, over nThetas points thetas[] with
// weights thetaWt[] on the old scale (and newScale's points where the direction uses the new
// scale). itemParamNew and itemParamOld are a, b, c column pointers of nItems rows each, row i the
// same item on both forms. A non-null `report` gets the iteration count and the criterion and
// gradient evaluated at the returned coefficients.
// Returns 0 with the fit in slope and intercept, or 1 (both untouched) when the work block of
// 3 * nItems doubles cannot be had (the criterion's own storage is optional).
std::int32_t StockingScaleTrans(std::int32_t nItems, std::int32_t nThetas,
                                const double* const itemParamNew[3],
                                const double* const itemParamOld[3], const double thetas[],
                                const double thetaWt[], double& slope, double& intercept,
                                const CriterionOptions& options = kClassicStockingOptions,
                                const StockingNewScale& newScale = {}, FitReport* report = nullptr);

// What this thread's loaded criterion keeps (KeptTermsLayout; nothing stored or kept when nothing
// is loaded).
KeptTermsLayout StockingKeptTerms();

#endif  // QZ_NUMERIC_IRT_SCALING_STOCKINGLOSS_H
