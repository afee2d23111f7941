// Entry point of the scale transformation: the moments of the common items' parameters and the
// four coefficient slots of the report.
//
// Index base: tables and distributions are zero-based (IRTRead.h); slot order of slopes and
// intercepts: 0 Stocking-Lord, 1 Haebara, 2 Mean/Mean, 3 Mean/Sigma.
// Module state: none.
#ifndef QZ_LINKING_IRTSCALE_H
#define QZ_LINKING_IRTSCALE_H

#include <cstdint>

#include "linking/IRTRead.h"

// Slots of the coefficient arrays.
constexpr int kSlotStockingLord = 0;
constexpr int kSlotHaebara = 1;
constexpr int kSlotMeanMean = 2;
constexpr int kSlotMeanSigma = 3;

// Largest equal-weight sample of old-scale points for Stocking-Lord without weights.
constexpr std::int32_t kStockingSampleSize = 200;
// Grid bins for Haebara when a distribution has no weights.
constexpr std::int32_t kHaebaraGridBins = 50;

// What the classic rules do with one characteristic-curve slot.
enum class SlotPlan {
  run,           // fit by `method` with `nWork`
  notRun,        // an ability section the method needs is missing: the slot holds 0
  countsDiffer,  // Haebara only: both distributions weighted with different point counts (failure)
};

struct SlotDecision {
  SlotPlan plan = SlotPlan::notRun;
  std::int16_t method = 0;  // scaleTransform method code when plan is run
  std::int32_t nWork = 0;   // its nWork argument
};

// Which ability sections are present, weighted, and their point counts (a count is read only for
// a present section).
struct AbilityLayout {
  bool newPresent = false;
  bool newWeighted = false;
  std::int32_t nThetasNew = 0;
  bool oldPresent = false;
  bool oldWeighted = false;
  std::int32_t nThetasOld = 0;
};

struct ClassicSlots {
  SlotDecision stockingLord;
  SlotDecision haebara;
};

// The classic decisions of both characteristic-curve slots.
// Stocking-Lord: given points when the old distribution is weighted (method 1, nWork = its
// count), else a sample of at most kStockingSampleSize (method 2); not run without the old
// distribution.
// Haebara: both distributions needed; given points when both are weighted with equal counts
// (method 3, nWork = the count), countsDiffer when weighted with different counts, else both
// binned onto kHaebaraGridBins bins (method 4).
ClassicSlots ClassicSlotDecisions(const AbilityLayout& layout);

// Means and standard deviations of the columns a, b, c (index 0, 1, 2) of n rows of itemParam.
// The mean divides by n; the variance by n - 1 when useNm1 is non-zero, by n otherwise.
void ItemParamMoments(std::int32_t n, std::int32_t useNm1, const double* const itemParam[3],
                      double means[3], double sd[3]);

// Fills the four slots from nOld common items (rows of newCommonParam and oldItemParam) and the
// ability distributions that are present (a distribution is absent when its points pointer is
// null; its count is then not read). Returns 0, or -1 when the Stocking-Lord fit cannot get its
// memory, when both distributions carry weights with different point counts, or when a fit from a
// finite start ends where its criterion or gradient is not finite (a NaN or infinite point or
// weight).
std::int16_t CalculateScalings(std::int32_t nOld, std::int32_t nThetasNew, std::int32_t nThetasOld,
                               const ItemParamTable newCommonParam,
                               const ItemParamTable oldItemParam, const ThetaDistribution newThetas,
                               const ThetaDistribution oldThetas, std::int32_t useNm1,
                               double slopes[4], double intercepts[4]);

#endif  // QZ_LINKING_IRTSCALE_H
