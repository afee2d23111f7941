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

// Means and standard deviations of the columns a, b, c (index 0, 1, 2) of n rows of itemParam.
// The mean divides by n; the variance by n - 1 when useNm1 is non-zero, by n otherwise.
void ItemParamMoments(std::int32_t n, std::int32_t useNm1, const ItemParamTable itemParam,
                      double means[3], double sd[3]);

// Fills the four slots from nOld common items (rows of newCommonParam and oldItemParam) and the
// ability distributions that are present (a distribution is absent when its points pointer is
// null; its count is then not read). Returns 0, or -1 when the Stocking-Lord fit cannot get its
// memory or both distributions carry weights with different point counts.
std::int16_t CalculateScalings(std::int32_t nOld, std::int32_t nThetasNew, std::int32_t nThetasOld,
                               const ItemParamTable newCommonParam,
                               const ItemParamTable oldItemParam, const ThetaDistribution newThetas,
                               const ThetaDistribution oldThetas, std::int32_t useNm1,
                               double slopes[4], double intercepts[4]);

#endif  // QZ_LINKING_IRTSCALE_H
