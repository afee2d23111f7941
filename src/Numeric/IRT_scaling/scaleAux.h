// The 3PL item response function and the linear carrying of item parameters between ability
// scales, shared by the Stocking-Lord and Haebara criteria.
//
// Index base: the columns of TransItemParam are zero-based; transCoef is read as a two-element
// array, element 0 the intercept and element 1 the slope.
// Module state: none.
#ifndef QZ_NUMERIC_IRT_SCALING_SCALEAUX_H
#define QZ_NUMERIC_IRT_SCALING_SCALEAUX_H

#include <cstdint>

// Logistic scaling constant of the classic 3PL model; the criteria take theirs from their
// options (CriterionOptions::D), the classic program always passes this one.
constexpr double kLogisticScale = 1.7;

// c + (1 - c) / (1 + exp((b - theta) * (D * a))): probability of a correct response at theta.
double prob3P(double theta, double a, double b, double c, double D);
// The same with D = kLogisticScale.
double prob3P(double theta, double a, double b, double c);

// True when the derivative factor e / (1 + e)^2 of the 3PL curve, with e its exponential, is 0 to
// double precision because (1 + e)^2 overflows: the gradients then drop the term instead of
// dividing one infinity by another (P itself equals c there).
bool derivativeFactorVanishes(double e);

// Carries nItems items to the scale slope * theta + intercept, with intercept = transCoef[0] and
// slope = transCoef[1]: an = ao / slope, bn = slope * bo + intercept, cn = co.
void TransItemParam(std::int32_t nItems, const double transCoef[], const double ao[],
                    const double bo[], const double co[], double an[], double bn[], double cn[]);

#endif  // QZ_NUMERIC_IRT_SCALING_SCALEAUX_H
