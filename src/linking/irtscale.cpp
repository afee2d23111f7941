#include "linking/irtscale.h"

#include <cmath>

#include "Numeric/IRT_scaling/MomentIRTScaling.h"
#include "Numeric/IRT_scaling/scaleTransform.h"

namespace {

// Largest equal-weight sample of old-scale points for Stocking-Lord without weights.
constexpr std::int32_t kStockingSampleSize = 200;
// Grid bins for Haebara when a distribution has no weights.
constexpr std::int32_t kHaebaraGridBins = 50;

// Runs one characteristic-curve method into a slot, starting from the Mean/Mean coefficients.
std::int16_t fitSlot(int slot, std::int16_t method, std::int32_t nOld, std::int32_t nThetasNew,
                     std::int32_t nThetasOld, std::int32_t nWork,
                     const ItemParamTable newCommonParam, const ItemParamTable oldItemParam,
                     const double* thetaNew, const double* thetaOld, const double* wNew,
                     const double* wOld, double slopes[4], double intercepts[4]) {
  slopes[slot] = slopes[kSlotMeanMean];
  intercepts[slot] = intercepts[kSlotMeanMean];
  // Each zero-based column is handed over as a one-based view of its first row.
  return scaleTransform(method, nOld, nThetasNew, nThetasOld, nWork,
                        OneBasedArray{newCommonParam[0]}, OneBasedArray{newCommonParam[1]},
                        OneBasedArray{newCommonParam[2]}, OneBasedArray{oldItemParam[0]},
                        OneBasedArray{oldItemParam[1]}, OneBasedArray{oldItemParam[2]},
                        OneBasedArray{thetaNew}, OneBasedArray{thetaOld}, OneBasedArray{wNew},
                        OneBasedArray{wOld}, slopes[slot], intercepts[slot]);
}

}  // namespace

void ItemParamMoments(std::int32_t n, std::int32_t useNm1, const ItemParamTable itemParam,
                      double means[3], double sd[3]) {
  for (int i = 0; i < 3; i++) {
    double sum = 0.0;
    for (std::int32_t row = 0; row < n; row++) sum += itemParam[i][row];
    means[i] = sum / n;
  }
  const double divisor = useNm1 != 0 ? n - 1.0 : static_cast<double>(n);
  for (int i = 0; i < 3; i++) {
    double squares = 0.0;
    for (std::int32_t row = 0; row < n; row++) {
      const double dev = itemParam[i][row] - means[i];
      squares += dev * dev;
    }
    sd[i] = std::sqrt(squares / divisor);
  }
}

std::int16_t CalculateScalings(std::int32_t nOld, std::int32_t nThetasNew, std::int32_t nThetasOld,
                               const ItemParamTable newCommonParam,
                               const ItemParamTable oldItemParam, const ThetaDistribution newThetas,
                               const ThetaDistribution oldThetas, std::int32_t useNm1,
                               double slopes[4], double intercepts[4]) {
  double newMeans[3], newSd[3], oldMeans[3], oldSd[3];
  ItemParamMoments(nOld, useNm1, newCommonParam, newMeans, newSd);
  ItemParamMoments(nOld, useNm1, oldItemParam, oldMeans, oldSd);
  MeanMeanIRTScaling(newMeans[0], oldMeans[0], newMeans[1], oldMeans[1], slopes[kSlotMeanMean],
                     intercepts[kSlotMeanMean]);
  MeanSigmaIRTScaling(newMeans[1], oldMeans[1], newSd[1], oldSd[1], slopes[kSlotMeanSigma],
                      intercepts[kSlotMeanSigma]);

  // Stocking-Lord needs the old scale's distribution; without weights it samples its points.
  const double* const oldPoints = oldThetas[0];
  const double* const oldWeights = oldThetas[1];
  if (oldPoints == nullptr) {
    slopes[kSlotStockingLord] = 0.0;
    intercepts[kSlotStockingLord] = 0.0;
  } else {
    const bool weighted = oldWeights != nullptr;
    const std::int16_t method = weighted ? stockingGiven : stockingSampled;
    const std::int32_t nWork = weighted ? nThetasOld : kStockingSampleSize;
    if (fitSlot(kSlotStockingLord, method, nOld, 0, nThetasOld, nWork, newCommonParam, oldItemParam,
                nullptr, oldPoints, nullptr, oldWeights, slopes, intercepts) != 0) {
      return -1;
    }
  }

  // Haebara needs both distributions: given points when both are weighted, else the grid.
  const double* const newPoints = newThetas[0];
  const double* const newWeights = newThetas[1];
  if (newPoints == nullptr || oldPoints == nullptr) {
    slopes[kSlotHaebara] = 0.0;
    intercepts[kSlotHaebara] = 0.0;
    return 0;
  }
  const bool bothWeighted = newWeights != nullptr && oldWeights != nullptr;
  if (bothWeighted && nThetasNew != nThetasOld) return -1;
  const std::int16_t method = bothWeighted ? haebaraGiven : haebaraGrid;
  const std::int32_t nWork = bothWeighted ? nThetasOld : kHaebaraGridBins;
  if (fitSlot(kSlotHaebara, method, nOld, nThetasNew, nThetasOld, nWork, newCommonParam,
              oldItemParam, newPoints, oldPoints, bothWeighted ? newWeights : nullptr,
              bothWeighted ? oldWeights : nullptr, slopes, intercepts) != 0) {
    return -1;
  }
  return 0;
}
