// Pooled moments of mixed-format items and the moment methods on them.
#include "link/fit/PooledMoments.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "Numeric/IRT_scaling/MomentIRTScaling.h"
#include "link/models/ItemModels.h"

namespace qz {
namespace {

// The three pools of a form, values in item order.
struct Pools {
  std::vector<double> a, b, c;
};

Pools PoolsOf(const ItemList& items) {
  Pools pools;
  for (const Item& item : items) {
    pools.a.push_back(item.a);
    if (IsPolytomousModel(item.model)) {
      pools.b.insert(pools.b.end(), item.steps.begin(), item.steps.end());
    } else {
      pools.b.push_back(item.b);
      pools.c.push_back(item.c);
    }
  }
  return pools;
}

// mean = sum x / n, sd = sqrt(sum (x - mean)^2 / (n or n - 1)); NaN for an empty pool.
void MeanAndSd(const std::vector<double>& values, bool sdNm1, double& mean, double& sd) {
  const double n = static_cast<double>(values.size());
  if (values.empty()) {
    mean = sd = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  double sum = 0.0;
  for (const double x : values) sum += x;
  mean = sum / n;
  double squares = 0.0;
  for (const double x : values) squares += (x - mean) * (x - mean);
  sd = std::sqrt(squares / (sdNm1 ? n - 1.0 : n));
}

}  // namespace

Moments PooledMoments(const ItemList& items, bool sdNm1) {
  const Pools pools = PoolsOf(items);
  Moments moments;
  const std::vector<double>* byIndex[3] = {&pools.a, &pools.b, &pools.c};
  for (std::size_t j = 0; j < 3; ++j) {
    MeanAndSd(*byIndex[j], sdNm1, moments.mean[j], moments.sd[j]);
  }
  return moments;
}

LinearCoefficients PooledMeanMean(const Moments& newForm, const Moments& oldForm) {
  LinearCoefficients coefficients;
  MeanMeanIRTScaling(newForm.mean[0], oldForm.mean[0], newForm.mean[1], oldForm.mean[1],
                     coefficients.slope, coefficients.intercept);
  return coefficients;
}

LinearCoefficients PooledMeanSigma(const Moments& newForm, const Moments& oldForm) {
  LinearCoefficients coefficients;
  MeanSigmaIRTScaling(newForm.mean[1], oldForm.mean[1], newForm.sd[1], oldForm.sd[1],
                      coefficients.slope, coefficients.intercept);
  return coefficients;
}

}  // namespace qz
