// Stocking-Lord criterion: the weighted squared distance between the old form's test
// characteristic curve and the new form's carried onto the old scale, its analytic gradient and
// the fit that minimises it.
//
// Index base: transCoef, p and g are one-based (element 1 the intercept B, element 2 the slope A);
// the item columns, points and weights of StockingScaleTrans are zero-based.
// Module state (private): the items, points and weights of the running fit and its block of
// transformed parameters, loaded by LoadStockingCriterion (StockingScaleTrans calls it) and valid
// only while those arrays live. The criterion and gradient may be called only after a load.
#ifndef QZ_NUMERIC_IRT_SCALING_STOCKINGLOSS_H
#define QZ_NUMERIC_IRT_SCALING_STOCKINGLOSS_H

#include <cstdint>

// F(B, A) = sum_k w_k (T_old(theta_k) - T_new*(theta_k))^2 at B = transCoef[1], A = transCoef[2].
double funcLossSL_C(const double transCoef[]);

// g[1] = dF/dB and g[2] = dF/dA at B = p[1], A = p[2].
void DfuncLossSL_E(const double p[], double g[]);

// Loads the module state for the items and points below, with `work` (3 * nItems doubles, the
// caller's) as the block of transformed parameters. The criterion and gradient may then be
// evaluated while the arrays live; StockingScaleTrans loads it for its own fit.
void LoadStockingCriterion(std::int32_t nItems, std::int32_t nThetas,
                           const double* const itemParamNew[3], const double* const itemParamOld[3],
                           const double thetas[], const double thetaWt[], double work[]);

// Fits (A, B) from the starting values in slope and intercept, over nThetas points thetas[] with
// weights thetaWt[] on the old scale. itemParamNew and itemParamOld are a, b, c column pointers of
// nItems rows each, row i the same item on both forms.
// Returns 0 with the fit in slope and intercept, or 1 (both untouched) when the work block of
// 3 * nItems doubles cannot be had.
std::int32_t StockingScaleTrans(std::int32_t nItems, std::int32_t nThetas,
                                const double* const itemParamNew[3],
                                const double* const itemParamOld[3], const double thetas[],
                                const double thetaWt[], double& slope, double& intercept);

#endif  // QZ_NUMERIC_IRT_SCALING_STOCKINGLOSS_H
