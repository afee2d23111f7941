#include "Numeric/IRT_scaling/scaleAux.h"

void TransItemParam(std::int32_t nItems, const double transCoef[], const double ao[],
                    const double bo[], const double co[], double an[], double bn[], double cn[]) {
  const double intercept = transCoef[0];
  const double slope = transCoef[1];
  for (std::int32_t i = 0; i < nItems; i++) {
    an[i] = ao[i] / slope;
    bn[i] = slope * bo[i] + intercept;
    cn[i] = co[i];
  }
}
