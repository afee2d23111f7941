// Characteristic-curve scaling by one of four methods: Stocking-Lord on given or sampled old-scale
// points, Haebara on given points of both scales or on both distributions binned onto a grid; and
// the two point preparations (sampling and binning) those methods use.
//
// Index base: every OneBasedArray argument is one-based (element 1 the first value); the arrays of
// SpacedSample are zero-based, those of discretize one-based as written there.
// Module state: none of its own. A fit loads the criterion's per-thread state (StockingLoss.h,
// symetricInt.h) and empties it again before it returns, or unwinds from a throwing fatal handler.
#ifndef QZ_NUMERIC_IRT_SCALING_SCALETRANSFORM_H
#define QZ_NUMERIC_IRT_SCALING_SCALETRANSFORM_H

#include <cstdint>

#include "Numeric/IRT_scaling/curveCriterion.h"
#include "Numeric/num_recipes/nrutil.h"

// Method codes of scaleTransform.
constexpr std::int16_t stockingGiven = 1;  // Stocking-Lord on the given old points and weights
constexpr std::int16_t stockingSampled =
    2;                                    // Stocking-Lord on an equal-weight sample of old points
constexpr std::int16_t haebaraGiven = 3;  // Haebara on the given points and weights of both scales
constexpr std::int16_t haebaraGrid = 4;   // Haebara on both distributions binned onto a grid

// Grid of method 4: bins over [kHaebaraGridLow, kHaebaraGridHigh].
constexpr double kHaebaraGridLow = -5.0;
constexpr double kHaebaraGridHigh = 5.0;

// Statuses of scaleTransform besides 0.
constexpr std::int16_t kTransformFailed = 1;     // method code outside 1..4, or no work block
constexpr std::int16_t kTransformNotFinite = 2;  // criterion or gradient not finite at the fit

// Every inc-th of the nTheta points, inc = nTheta / n with n = min(nSample, nTheta), each weighing
// 1 / n; the points after the last stride are left out. Arrays zero-based, sampleTheta and
// sampleWt of at least min(nSample, nTheta) doubles. Returns n (0 when either count is not
// positive).
std::int32_t SpacedSample(std::int32_t nTheta, std::int32_t nSample, const double theta[],
                          double sampleTheta[], double sampleWt[]);

// Bins t[1..sampleSize] onto nIntervals bins over [a, b]: bin j takes the points above edge j - 1
// and at most edge j (edge j = a + j h, computed afresh), bin 1 also everything at or below a (and
// every NaN) and the last bin everything above b. q[1..nIntervals] gets the bin midpoints, fq the
// relative frequencies; q and fq are addressed from 1 (a dvector(1, nIntervals) handle).
void discretize(std::int32_t sampleSize, std::int32_t nIntervals, double a, double b,
                OneBasedArray t, double q[], double fq[]);

// Computes theta_old = slope * theta_new + intercept by `method`, starting from the incoming slope
// and intercept, with the classic criterion of the method (kClassicStockingOptions for 1 and 2,
// kClassicHaebaraOptions for 3 and 4).
//   nWork: method 1 and 3 the number of given points (on each scale), method 2 the largest sample,
//   method 4 the number of grid bins on [-5, 5].
//   nNewTheta, nOldTheta: point counts, read by method 2 (old) and method 4 (both).
//   Arrays a method does not read may be absent.
// Returns 0 with the fit written to slope and intercept; kTransformFailed for a method code
// outside 1..4 or when the Stocking-Lord work block cannot be had; kTransformNotFinite when the
// start is finite but the criterion or a gradient component at the returned coefficients is not.
// On failure slope and intercept are untouched.
std::int16_t scaleTransform(std::int16_t method, std::int32_t nCommonItems, std::int32_t nNewTheta,
                            std::int32_t nOldTheta, std::int32_t nWork, OneBasedArray aNew,
                            OneBasedArray bNew, OneBasedArray cNew, OneBasedArray aOld,
                            OneBasedArray bOld, OneBasedArray cOld, OneBasedArray thetaNew,
                            OneBasedArray thetaOld, OneBasedArray wNew, OneBasedArray wOld,
                            double& slope, double& intercept);

// The same with the criterion's options given, and `report` (when not null) filled with the fit's
// iteration count and its criterion and gradient at the returned coefficients (also when the fit
// is refused as not finite). Method 1 with a direction that uses the new scale reads thetaNew and
// wNew, nWork points, as that scale's; method 2 compares on the old scale only and returns
// kTransformFailed for another direction.
std::int16_t scaleTransform(std::int16_t method, std::int32_t nCommonItems, std::int32_t nNewTheta,
                            std::int32_t nOldTheta, std::int32_t nWork, OneBasedArray aNew,
                            OneBasedArray bNew, OneBasedArray cNew, OneBasedArray aOld,
                            OneBasedArray bOld, OneBasedArray cOld, OneBasedArray thetaNew,
                            OneBasedArray thetaOld, OneBasedArray wNew, OneBasedArray wOld,
                            double& slope, double& intercept, const CriterionOptions& options,
                            FitReport* report);

#endif  // QZ_NUMERIC_IRT_SCALING_SCALETRANSFORM_H
