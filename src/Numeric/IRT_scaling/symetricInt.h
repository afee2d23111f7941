// Haebara criterion in its symmetric form and its analytic gradient: the squared differences of the
// common items' characteristic curves, summed over weighted points of the new scale (carried
// forward) and of the old scale (carried back).
//
// Index base: transCoef, p and g are one-based (element 1 the intercept B, element 2 the slope A).
// Module state: none of its own; every function reads the Haebara working set that
// scaleTransform fills (haebara:: in scaleTransform.h).
#ifndef QZ_NUMERIC_IRT_SCALING_SYMETRICINT_H
#define QZ_NUMERIC_IRT_SCALING_SYMETRICINT_H

// P(tx; ax, bx, cx) - P(ty; ay, by, cy) for one item on each form and one point on each scale.
double loss(double ax, double bx, double cx, double tx, double ay, double by, double cy, double ty);

// Sum over items of (P(t; new item) - P(A t + B; old item))^2, t a new-scale point.
double fH_1(double t, const double transCoef[]);
// Sum over items of (P((t - B) / A; new item) - P(t; old item))^2, t an old-scale point.
double fH_2(double t, const double transCoef[]);

// F(A, B) = sum_k wx_k fH_1(tx_k) + sum_k wy_k fH_2(ty_k).
double symetricInt(const double transCoef[]);

// Gradient integrands: sum over items of L_i * D_i, D_i the derivative of the probability that
// carries the trial coefficients (21: the new-scale direction, 12: the old-scale one).
double DsymetricInt21A(double t, const double transCoef[]);
double DsymetricInt21B(double t, const double transCoef[]);
double DsymetricInt12A(double t, const double transCoef[]);
double DsymetricInt12B(double t, const double transCoef[]);

// g[1] = dF/dB and g[2] = dF/dA at B = p[1], A = p[2].
void DsymetricInt(const double p[], double g[]);

#endif  // QZ_NUMERIC_IRT_SCALING_SYMETRICINT_H
