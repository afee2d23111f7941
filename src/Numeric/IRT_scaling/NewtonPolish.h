// Newton polishing of a minimum of the characteristic-curve criteria. The quasi-Newton minimiser
// stops once its line search would take a step below 2e-6 of a coefficient, so two fits of one
// minimum from different starts can end a few 1e-6 apart. From such an end point, Newton steps
// with the analytic gradient and a Hessian of central differences of that gradient, taken once at
// the end point, reach the minimum to the rounding of the gradient.
//
// Index base: p and the gradients are one-based, elements 1 and 2 (the criteria's intercept and
// slope).
// Module state: none; dfunc reads whatever criterion state its caller loaded.
#ifndef QZ_NUMERIC_IRT_SCALING_NEWTONPOLISH_H
#define QZ_NUMERIC_IRT_SCALING_NEWTONPOLISH_H

#include <cstdint>

#include "Numeric/num_recipes/dfpmin.h"

// Newton steps at most; the Hessian costs four gradients and each step one more, and from a
// minimiser's end point two or three steps reach the rounding floor.
constexpr std::int32_t kPolishMaxSteps = 8;
// Central-difference step of the Hessian, relative to max(|p_j|, 1).
constexpr double kPolishDifferenceStep = 1e-4;
// Largest Newton step, relative to max(|p_j|, 1): a longer one means the point is not near a
// minimum, and polishing is not minimising.
constexpr double kPolishLargestStep = 1e-3;

// Moves p[1..2] by Newton steps x_{k+1} = x_k - H^-1 g(x_k), with H the Hessian at the starting
// point, each taken only while it lowers the gradient's norm, to the stationary point of a function
// whose gradient dfunc gives. Stops, with p at the last accepted point, where the Hessian is not
// positive definite (no minimum to polish towards), where a step would be longer than
// kPolishLargestStep, where a gradient is not finite, or after kPolishMaxSteps steps. Returns the
// steps taken.
std::int32_t NewtonPolish(double p[], GradientFunction dfunc);

#endif  // QZ_NUMERIC_IRT_SCALING_NEWTONPOLISH_H
