#include "Numeric/IRT_scaling/scaleTransform.h"

#include <algorithm>

#include "Numeric/IRT_scaling/StockingLoss.h"
#include "Numeric/IRT_scaling/symetricInt.h"
#include "Numeric/num_recipes/dfpmin.h"

namespace haebara {
OneBasedArray ax, bx, cx;
OneBasedArray ay, by, cy;
OneBasedArray tx, wx;
OneBasedArray ty, wy;
std::int32_t nComItems = 0;
std::int32_t nNodes = 0;
}  // namespace haebara

namespace {

// Gradient tolerance of the Haebara fits.
constexpr double gtol = 1e-10;

// Grid of method 4, set by that method on every call.
double lowEnd = 0.0;
double upEnd = 0.0;

// Every inc-th of the nTheta points, inc = nTheta / n with n = min(nSample, nTheta), each weighing
// 1 / n; the points after the last stride are left out. Arrays zero-based. Returns n.
std::int32_t SpacedSample(std::int32_t nTheta, std::int32_t nSample, const double theta[],
                          double sampleTheta[], double sampleWt[]) {
  const std::int32_t n = std::min(nSample, nTheta);
  if (n <= 0) return 0;  // nothing to sample: an empty sample, not a division by zero
  std::int32_t inc = nTheta / n;
  if (inc == 0) inc = 1;
  const double wt = 1.0 / n;
  for (std::int32_t k = 0; k < n; k++) {
    sampleTheta[k] = theta[k * inc];
    sampleWt[k] = wt;
  }
  return n;
}

// Bins t[1..sampleSize] onto nIntervals bins over [a, b]: bin j takes the points above edge j - 1
// and at most edge j (edge j = a + j h, computed afresh), bin 1 also everything at or below a and
// the last bin everything above b. q[1..nIntervals] gets the bin midpoints, fq the relative
// frequencies.
void discretize(std::int32_t sampleSize, std::int32_t nIntervals, double a, double b,
                OneBasedArray t, double q[], double fq[]) {
  const double h = (b - a) / nIntervals;
  for (std::int32_t j = 1; j <= nIntervals; j++) fq[j] = 0;
  for (std::int32_t i = 1; i <= sampleSize; i++) {
    std::int32_t j = 1;
    // j < nIntervals keeps the index in range should rounding leave the last edge below b.
    while (t[i] > a + j * h && a + j * h < b && j < nIntervals) j++;
    fq[j] += 1;
  }
  for (std::int32_t i = 1; i <= nIntervals; i++) {
    q[i] = a + (i - 0.5) * h;
    fq[i] = fq[i] / sampleSize;
  }
}

// Minimises the Haebara criterion over the working set from transCoef.
void fitHaebara(double transCoef[]) {
  std::int32_t iter;
  double fret;
  dfpmin(transCoef, 2, gtol, &iter, &fret, symetricInt, DsymetricInt);
}

}  // namespace

std::int16_t scaleTransform(std::int16_t method, std::int32_t nCommonItems, std::int32_t nNewTheta,
                            std::int32_t nOldTheta, std::int32_t nWork, OneBasedArray aNew,
                            OneBasedArray bNew, OneBasedArray cNew, OneBasedArray aOld,
                            OneBasedArray bOld, OneBasedArray cOld, OneBasedArray thetaNew,
                            OneBasedArray thetaOld, OneBasedArray wNew, OneBasedArray wOld,
                            double& slope, double& intercept) {
  haebara::ax = aNew;
  haebara::bx = bNew;
  haebara::cx = cNew;
  haebara::ay = aOld;
  haebara::by = bOld;
  haebara::cy = cOld;
  haebara::tx = thetaNew;
  haebara::ty = thetaOld;
  haebara::wx = wNew;
  haebara::wy = wOld;
  haebara::nComItems = nCommonItems;

  double transCoef[3];  // one-based: [1] intercept, [2] slope
  transCoef[1] = intercept;
  transCoef[2] = slope;

  // The Stocking-Lord fit reads zero-based columns: the views' first elements.
  const double* const newColumns[3] = {aNew.first, bNew.first, cNew.first};
  const double* const oldColumns[3] = {aOld.first, bOld.first, cOld.first};

  switch (method) {
    case stockingGiven: {
      const std::int32_t status =
          StockingScaleTrans(nCommonItems, nWork, newColumns, oldColumns, thetaOld.first,
                             wOld.first, transCoef[2], transCoef[1]);
      if (status != 0) return static_cast<std::int16_t>(status);
      break;
    }
    case stockingSampled: {
      double* const sampleWt = dvector(1, nWork);
      double* const sampleTheta = dvector(1, nWork);
      haebara::wy = OneBasedArray{sampleWt + 1};
      haebara::ty = OneBasedArray{sampleTheta + 1};
      const std::int32_t n =
          SpacedSample(nOldTheta, nWork, thetaOld.first, sampleTheta + 1, sampleWt + 1);
      const std::int32_t status =
          StockingScaleTrans(nCommonItems, n, newColumns, oldColumns, sampleTheta + 1, sampleWt + 1,
                             transCoef[2], transCoef[1]);
      free_dvector(sampleWt, 1, nWork);
      free_dvector(sampleTheta, 1, nWork);
      if (status != 0) return static_cast<std::int16_t>(status);
      break;
    }
    case haebaraGiven:
      haebara::nNodes = nWork;
      fitHaebara(transCoef);
      break;
    case haebaraGrid: {
      double* const nodesNew = dvector(1, nWork);
      double* const nodesOld = dvector(1, nWork);
      double* const freqNew = dvector(1, nWork);
      double* const freqOld = dvector(1, nWork);
      lowEnd = -5.0;
      upEnd = 5.0;
      discretize(nNewTheta, nWork, lowEnd, upEnd, thetaNew, nodesNew, freqNew);
      discretize(nOldTheta, nWork, lowEnd, upEnd, thetaOld, nodesOld, freqOld);
      haebara::tx = OneBasedArray{nodesNew + 1};
      haebara::ty = OneBasedArray{nodesOld + 1};
      haebara::wx = OneBasedArray{freqNew + 1};
      haebara::wy = OneBasedArray{freqOld + 1};
      haebara::nNodes = nWork;
      fitHaebara(transCoef);
      free_dvector(nodesNew, 1, nWork);
      free_dvector(nodesOld, 1, nWork);
      free_dvector(freqNew, 1, nWork);
      free_dvector(freqOld, 1, nWork);
      break;
    }
    default:
      return 1;
  }

  intercept = transCoef[1];
  slope = transCoef[2];
  return 0;
}
