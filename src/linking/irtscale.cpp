/*
 * Computes four slope and intercept pairs that link a new test form's scale to an old one.
 * CalculateScalings takes the moments of the common items first, because the Mean/Mean and
 * Mean/Sigma pairs come straight from them and the Mean/Mean pair then seeds both
 * characteristic-curve fits. Which curve fits run, and with which point scheme, is decided
 * separately from presence, weighting and counts alone, so that choice can be followed without
 * running a fit. The results go into the caller's two arrays, and an early failure leaves later
 * slots unwritten.
 */
#include "linking/irtscale.h"

#include <cmath>

#include "Numeric/IRT_scaling/MomentIRTScaling.h"
#include "Numeric/IRT_scaling/scaleTransform.h"

namespace {

// Runs one characteristic-curve method into a slot, starting from the Mean/Mean coefficients.
std::int16_t fitSlot(int slot, const SlotDecision& decision, std::int32_t nOld,
                     std::int32_t nThetasNew, std::int32_t nThetasOld,
                     const ItemParamTable newCommonParam, const ItemParamTable oldItemParam,
                     const double* thetaNew, const double* thetaOld, const double* wNew,
                     const double* wOld, double slopes[4], double intercepts[4]) {
  // The slot itself carries the starting values into scaleTransform, so the Mean/Mean slot must be
  // filled before this runs.
  slopes[slot] = slopes[kSlotMeanMean];
  intercepts[slot] = intercepts[kSlotMeanMean];
  // Each zero-based column is handed over as a one-based view of its first row.
  return scaleTransform(decision.method, nOld, nThetasNew, nThetasOld, decision.nWork,
                        OneBasedArray{newCommonParam[0]}, OneBasedArray{newCommonParam[1]},
                        OneBasedArray{newCommonParam[2]}, OneBasedArray{oldItemParam[0]},
                        OneBasedArray{oldItemParam[1]}, OneBasedArray{oldItemParam[2]},
                        OneBasedArray{thetaNew}, OneBasedArray{thetaOld}, OneBasedArray{wNew},
                        OneBasedArray{wOld}, slopes[slot], intercepts[slot]);
}

}  // namespace

namespace {

SlotDecision StockingDecision(const AbilityLayout& layout) {
  if (!layout.oldPresent) return {};
  // An old distribution of 31 weighted points gives nWork 31; without weights nWork is 200,
  // whatever the count.
  if (layout.oldWeighted) return {SlotPlan::run, stockingGiven, layout.nThetasOld};
  return {SlotPlan::run, stockingSampled, kStockingSampleSize};
}

SlotDecision HaebaraDecision(const AbilityLayout& layout) {
  if (!layout.newPresent || !layout.oldPresent) return {};
  const bool bothWeighted = layout.newWeighted && layout.oldWeighted;
  // One weighted side is not enough: 41 weighted new points with unweighted old points still go to
  // the 50-bin grid.
  if (!bothWeighted) return {SlotPlan::run, haebaraGrid, kHaebaraGridBins};
  // A single nWork has to serve both distributions, so 41 against 31 weighted points cannot run.
  // Unequal counts don't matter on the grid path, which has already returned.
  if (layout.nThetasNew != layout.nThetasOld) return {SlotPlan::countsDiffer, 0, 0};
  return {SlotPlan::run, haebaraGiven, layout.nThetasOld};
}

}  // namespace

ClassicSlots ClassicSlotDecisions(const AbilityLayout& layout) {
  return {StockingDecision(layout), HaebaraDecision(layout)};
}

void ItemParamMoments(std::int32_t n, std::int32_t useNm1, const double* const itemParam[3],
                      double means[3], double sd[3]) {
  for (int i = 0; i < 3; i++) {
    double sum = 0.0;
    for (std::int32_t row = 0; row < n; row++) sum += itemParam[i][row];
    means[i] = sum / n;
  }
  // For the values 1, 2, 3 the squares sum to 2, so the result is 1 with n - 1 and about 0.816
  // with n. A single row with useNm1 set divides 0 by 0 and yields NaN.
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
  // Index 0 is the a column and index 1 the b column; Mean/Sigma below uses b alone.
  MeanMeanIRTScaling(newMeans[0], oldMeans[0], newMeans[1], oldMeans[1], slopes[kSlotMeanMean],
                     intercepts[kSlotMeanMean]);
  MeanSigmaIRTScaling(newMeans[1], oldMeans[1], newSd[1], oldSd[1], slopes[kSlotMeanSigma],
                      intercepts[kSlotMeanSigma]);

  const double* const newPoints = newThetas[0];
  const double* const newWeights = newThetas[1];
  const double* const oldPoints = oldThetas[0];
  const double* const oldWeights = oldThetas[1];
  const AbilityLayout layout{newPoints != nullptr, newWeights != nullptr, nThetasNew,
                             oldPoints != nullptr, oldWeights != nullptr, nThetasOld};

  // Stocking-Lord reads the old scale's distribution only.
  const ClassicSlots slots = ClassicSlotDecisions(layout);
  const SlotDecision& stocking = slots.stockingLord;
  // A missing old distribution is not a failure: the slot is zeroed and Haebara is still
  // considered.
  if (stocking.plan != SlotPlan::run) {
    slopes[kSlotStockingLord] = 0.0;
    intercepts[kSlotStockingLord] = 0.0;
  } else if (fitSlot(kSlotStockingLord, stocking, nOld, 0, nThetasOld, newCommonParam, oldItemParam,
                     nullptr, oldPoints, nullptr, oldWeights, slopes, intercepts) != 0) {
    // The Haebara slot has not been touched at this point, so after -1 the caller cannot rely on
    // its contents.
    return -1;
  }

  // Haebara reads both; the weights only when both are weighted (the grid bins the points).
  const SlotDecision& haebara = slots.haebara;
  if (haebara.plan == SlotPlan::notRun) {
    slopes[kSlotHaebara] = 0.0;
    intercepts[kSlotHaebara] = 0.0;
    return 0;
  }
  // Stocking-Lord has already been handled, so its slot keeps its values although the call reports
  // failure.
  if (haebara.plan == SlotPlan::countsDiffer) return -1;
  // On the grid path both weight pointers are passed as null, even if one distribution has
  // weights.
  const bool given = haebara.method == haebaraGiven;
  if (fitSlot(kSlotHaebara, haebara, nOld, nThetasNew, nThetasOld, newCommonParam, oldItemParam,
              newPoints, oldPoints, given ? newWeights : nullptr, given ? oldWeights : nullptr,
              slopes, intercepts) != 0) {
    return -1;
  }
  return 0;
}
