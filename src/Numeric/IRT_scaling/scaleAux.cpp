/*
 * Evaluates the 3PL curve and carries item parameters to another ability scale, so that a carried
 * item has at slope * theta + intercept the probability the original item has at theta.
 */
#include "Numeric/IRT_scaling/scaleAux.h"

#include <cmath>

double prob3P(double theta, double a, double b, double c, double D) {
  const double z = (b - theta) * (D * a);
  const double e = std::exp(z);
  return c + (1.0 - c) / (1.0 + e);
}

double prob3P(double theta, double a, double b, double c) {
  return prob3P(theta, a, b, c, kLogisticScale);
}

bool derivativeFactorVanishes(double e) { return std::isinf((1.0 + e) * (1.0 + e)); }

void TransItemParam(std::int32_t nItems, const double transCoef[], const double ao[],
                    const double bo[], const double co[], double an[], double bn[], double cn[]) {
  const double intercept = transCoef[0];
  const double slope = transCoef[1];
  for (std::int32_t i = 0; i < nItems; i++) {
    // Slope 2, intercept 1 turn a = 1, b = 0.5 into 0.5 and 2.
    an[i] = ao[i] / slope;
    bn[i] = slope * bo[i] + intercept;
    cn[i] = co[i];
  }
}
