// Haebara criterion and its analytic gradient: the squared differences of the common items'
// characteristic curves, summed over weighted points of the new scale (carried forward), of the
// old scale (carried back), or of both (the classic symmetric criterion).
//
// Index base: transCoef, p and g are one-based (element 1 the intercept B, element 2 the slope A);
// every array of the working set is one-based (OneBasedArray), items 1..nItems, points 1..nPoints.
// Module state (private, one per thread): the working set loaded by LoadHaebaraCriterion, valid
// only while the arrays it names live; the fit's own storage, within its budget (CarriedTerms.h,
// options.keptBytes): for the points that fit, all of them when they do, the probabilities that do
// not depend on the coefficients, the last evaluation's differences and the per-point terms (8
// (4 nItems + 6) bytes per point), and otherwise a block for the other points' per-point terms;
// and, for options.threads > 1, its helper threads unless it runs on the caller's
// (options.workers). Every function below reads the calling thread's.
// Evaluation: P(tx_k; new item) and P(ty_k; old item) of the kept points are computed once per
// load, those of the other points at each evaluation; a gradient at the coefficients of the last
// evaluation, bit for bit, reuses the kept points' differences L and computes the others' afresh,
// and a criterion or gradient there again returns the value kept (the fit's report evaluates both
// at the minimiser's last point again); the two integrands of one direction share L and E. Past
// the budget a criterion evaluation computes the gradient's terms too while its running sum stays
// within the criterion at the last gradient's coefficients (the minimiser's iterate, which a trial
// must go below to be taken), so that the gradient asked there next is kept. Every sum runs in
// point order and item order, whatever the thread count and the budget, so the bits never depend
// on them.
#ifndef QZ_NUMERIC_IRT_SCALING_SYMETRICINT_H
#define QZ_NUMERIC_IRT_SCALING_SYMETRICINT_H

#include <cstdint>

#include "Numeric/IRT_scaling/curveCriterion.h"
#include "Numeric/num_recipes/nrutil.h"

// Loads this thread's working set. Suffix x: the new form and scale; suffix y: the old. A scale
// the direction does not use may have absent arrays. Loading nItems = 0 and nPoints = 0 with
// absent arrays empties it. The per-point terms are computed on options.threads threads (on
// options.workers when given) where the work is large enough. When the fit's own storage cannot be
// had, it keeps nothing and the evaluations compute everything afresh, with the same bits.
void LoadHaebaraCriterion(std::int32_t nItems, std::int32_t nPoints, OneBasedArray ax,
                          OneBasedArray bx, OneBasedArray cx, OneBasedArray ay, OneBasedArray by,
                          OneBasedArray cy, OneBasedArray tx, OneBasedArray wx, OneBasedArray ty,
                          OneBasedArray wy,
                          const CriterionOptions& options = kClassicHaebaraOptions);

// P(tx; ax, bx, cx) - P(ty; ay, by, cy) for one item on each form and one point on each scale,
// with scaling constant D.
double loss(double ax, double bx, double cx, double tx, double ay, double by, double cy, double ty,
            double D);

// Sum over items of (P(t; new item) - P(A t + B; old item))^2, t a new-scale point.
double fH_1(double t, const double transCoef[]);
// Sum over items of (P((t - B) / A; new item) - P(t; old item))^2, t an old-scale point.
double fH_2(double t, const double transCoef[]);

// F(A, B) = sum_k wx_k fH_1(tx_k) (new scale) + sum_k wy_k fH_2(ty_k) (old scale), each sum only
// when the loaded direction uses that scale.
double symetricInt(const double transCoef[]);

// Gradient integrands: sum over items of L_i * D_i, D_i the derivative of the probability that
// carries the trial coefficients (21: the new-scale direction, 12: the old-scale one).
double DsymetricInt21A(double t, const double transCoef[]);
double DsymetricInt21B(double t, const double transCoef[]);
double DsymetricInt12A(double t, const double transCoef[]);
double DsymetricInt12B(double t, const double transCoef[]);

// g[1] = dF/dB and g[2] = dF/dA at B = p[1], A = p[2].
void DsymetricInt(const double p[], double g[]);

// What this thread's loaded working set keeps (KeptTermsLayout; nothing stored or kept when it is
// empty).
KeptTermsLayout HaebaraKeptTerms();

#endif  // QZ_NUMERIC_IRT_SCALING_SYMETRICINT_H
