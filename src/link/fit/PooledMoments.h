// The moments of mixed-format common items and the two moment methods over them. The a pool holds
// one a per item (1PL and PCM items their a = 1); the b pool every b-type value: one b per
// dichotomous item, all k - 1 thresholds or steps of a polytomous one (a 2-category polytomous
// item adds its b1); the c pool the c of the dichotomous items (1PL/2PL/3PL), for the report only.
// Nothing is rounded.
//
// Index base: zero-based; Moments index 0, 1, 2 are the a, b and c pools.
// Module state: none.
#ifndef QZ_LINK_FIT_POOLEDMOMENTS_H
#define QZ_LINK_FIT_POOLEDMOMENTS_H

#include <vector>

#include "link/LinkModel.h"

namespace qz {

// Means and standard deviations of the a, b and c pools of `items`, the sd divided by n or, with
// `sdNm1`, by n - 1 (two passes: mean, then squares about it). An empty pool (no item, no
// dichotomous item for c) has a NaN mean and sd; a pool of one value a NaN sd with n - 1.
Moments PooledMoments(const ItemList& items, bool sdNm1);

// Coefficients of theta_old = slope theta_new + intercept.
struct LinearCoefficients {
  double slope = 0.0;
  double intercept = 0.0;
};

// Mean/Mean: A = mean a_new / mean a_old, B = mean b_old - A mean b_new. Not finite when the
// moments do not allow it (the caller reports that).
LinearCoefficients PooledMeanMean(const Moments& newForm, const Moments& oldForm);

// Mean/Sigma: A = sd b_old / sd b_new, B = mean b_old - A mean b_new.
LinearCoefficients PooledMeanSigma(const Moments& newForm, const Moments& oldForm);

}  // namespace qz

#endif  // QZ_LINK_FIT_POOLEDMOMENTS_H
