// The 3PL item response function and the linear carrying of item parameters between ability
// scales, shared by the Stocking-Lord and Haebara criteria.
//
// Index base: the columns of TransItemParam are zero-based; transCoef is read as a two-element
// array, element 0 the intercept and element 1 the slope.
// Module state: none.
#ifndef QZ_NUMERIC_IRT_SCALING_SCALEAUX_H
#define QZ_NUMERIC_IRT_SCALING_SCALEAUX_H

#include <cmath>
#include <cstdint>

// Logistic scaling constant of the classic 3PL model; the criteria take theirs from their
// options (CriterionOptions::D), the classic program always passes this one.
constexpr double kLogisticScale = 1.7;

// (b - theta) * (D * a): the exponent of the 3PL curve at theta.
inline double curveExponent(double theta, double a, double b, double D) {
  return (b - theta) * (D * a);
}

// exp((b - theta) * (D * a)): the exponential of the 3PL curve at theta.
inline double curveExponential(double theta, double a, double b, double D) {
  return std::exp(curveExponent(theta, a, b, D));
}

// c + (1 - c) / (1 + e): the 3PL curve from its exponential e.
inline double curveFromExponential(double c, double e) { return c + (1.0 - c) / (1.0 + e); }

// c + (1 - c) / (1 + exp((b - theta) * (D * a))): probability of a correct response at theta.
// Inline, so that the criteria's loops pay no call per item; the bits are those of the formula.
inline double prob3P(double theta, double a, double b, double c, double D) {
  return curveFromExponential(c, curveExponential(theta, a, b, D));
}
// The same with D = kLogisticScale.
inline double prob3P(double theta, double a, double b, double c) {
  return prob3P(theta, a, b, c, kLogisticScale);
}

// True when the derivative factor e / (1 + e)^2 of the 3PL curve, with e its exponential, is 0 to
// double precision because (1 + e)^2 overflows: the gradients then drop the term instead of
// dividing one infinity by another (P itself equals c there).
inline bool derivativeFactorVanishes(double e) { return std::isinf((1.0 + e) * (1.0 + e)); }

// Carries nItems items to the scale slope * theta + intercept, with intercept = transCoef[0] and
// slope = transCoef[1]: an = ao / slope, bn = slope * bo + intercept, cn = co.
void TransItemParam(std::int32_t nItems, const double transCoef[], const double ao[],
                    const double bo[], const double co[], double an[], double bn[], double cn[]);

#endif  // QZ_NUMERIC_IRT_SCALING_SCALEAUX_H
