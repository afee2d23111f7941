// Characteristic-curve scaling by one of four methods: Stocking-Lord on given or sampled old-scale
// points, Haebara on given points of both scales or on both distributions binned onto a grid.
//
// Index base: every array argument and every array of the working set is one-based (OneBasedArray,
// element 1 the first value).
// Module state: the Haebara working set below and the grid ends of method 4. scaleTransform is
// their only writer; they are valid only while a scaleTransform call runs.
#ifndef QZ_NUMERIC_IRT_SCALING_SCALETRANSFORM_H
#define QZ_NUMERIC_IRT_SCALING_SCALETRANSFORM_H

#include <cstdint>

#include "Numeric/num_recipes/nrutil.h"

// Method codes of scaleTransform.
constexpr std::int16_t stockingGiven = 1;  // Stocking-Lord on the given old points and weights
constexpr std::int16_t stockingSampled =
    2;                                    // Stocking-Lord on an equal-weight sample of old points
constexpr std::int16_t haebaraGiven = 3;  // Haebara on the given points and weights of both scales
constexpr std::int16_t haebaraGrid = 4;   // Haebara on both distributions binned onto a grid

// The Haebara working set read by symetricInt and DsymetricInt. Suffix x: the new form and scale;
// suffix y: the old. Items 1..nComItems, points 1..nNodes on each scale.
namespace haebara {
extern OneBasedArray ax, bx, cx;
extern OneBasedArray ay, by, cy;
extern OneBasedArray tx, wx;
extern OneBasedArray ty, wy;
extern std::int32_t nComItems;
extern std::int32_t nNodes;
}  // namespace haebara

// Computes theta_old = slope * theta_new + intercept by `method`, starting from the incoming slope
// and intercept.
//   nWork: method 1 and 3 the number of given points (on each scale), method 2 the largest sample,
//   method 4 the number of grid bins on [-5, 5].
//   nNewTheta, nOldTheta: point counts, read by method 2 (old) and method 4 (both).
//   Arrays a method does not read may be absent.
// Returns 0 with the fit written to slope and intercept; 1 for a method code outside 1..4; the
// non-zero status of the Stocking-Lord fit. On failure slope and intercept are untouched.
std::int16_t scaleTransform(std::int16_t method, std::int32_t nCommonItems, std::int32_t nNewTheta,
                            std::int32_t nOldTheta, std::int32_t nWork, OneBasedArray aNew,
                            OneBasedArray bNew, OneBasedArray cNew, OneBasedArray aOld,
                            OneBasedArray bOld, OneBasedArray cOld, OneBasedArray thetaNew,
                            OneBasedArray thetaOld, OneBasedArray wNew, OneBasedArray wOld,
                            double& slope, double& intercept);

#endif  // QZ_NUMERIC_IRT_SCALING_SCALETRANSFORM_H
