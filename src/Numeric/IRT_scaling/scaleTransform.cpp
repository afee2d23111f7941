/*
 * Finds the slope and intercept that bring two forms' item curves together, by minimising a
 * curve-difference criterion over the common items. The method code picks the criterion and how
 * its points are prepared: taken as given, sampled at a stride, or binned onto a fixed grid. The
 * Stocking-Lord cases hand everything to one call, while the Haebara cases first load a per-thread
 * working set that the minimiser's callbacks then read. Each case works on a local copy of the
 * coefficients, which reaches the caller only after the finiteness check.
 */
#include "Numeric/IRT_scaling/scaleTransform.h"

#include <algorithm>
#include <cmath>

#include "Numeric/IRT_scaling/NewtonPolish.h"
#include "Numeric/IRT_scaling/StockingLoss.h"
#include "Numeric/IRT_scaling/symetricInt.h"
#include "Numeric/num_recipes/dfpmin.h"

namespace {

// Gradient tolerance of the Haebara fits.
constexpr double gtol = 1e-10;

// Empties this thread's Haebara working set when the fit ends, however it ends, so no pointer
// into this call's storage outlives it.
struct HaebaraUnloader {
  HaebaraUnloader() = default;
  HaebaraUnloader(const HaebaraUnloader&) = delete;
  HaebaraUnloader& operator=(const HaebaraUnloader&) = delete;
  // Zero counts make the load reset the working set and return before it takes any storage.
  ~HaebaraUnloader() { LoadHaebaraCriterion(0, 0, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}); }
};

// Minimises the loaded Haebara criterion from transCoef (and polishes the minimum when asked),
// then evaluates it and its gradient at the point returned (dfpmin's fret may belong to a rejected
// trial).
void fitHaebara(double transCoef[], bool polish, FitReport& report) {
  std::int32_t iter;
  double fret;
  // Both callbacks receive only the coefficients and read the rest from this thread's working set,
  // so the load must come first.
  dfpmin(transCoef, 2, gtol, &iter, &fret, symetricInt, DsymetricInt);
  if (polish) NewtonPolish(transCoef, DsymetricInt);
  double g[3];
  report.iterations = iter;
  // The criterion goes first: the gradient call at the same coefficients then reuses what this
  // evaluation kept.
  report.criterion = symetricInt(transCoef);
  DsymetricInt(transCoef, g);
  report.gradientIntercept = g[1];
  report.gradientSlope = g[2];
}

bool IsFinite(const FitReport& report) {
  return std::isfinite(report.criterion) && std::isfinite(report.gradientIntercept) &&
         std::isfinite(report.gradientSlope);
}

// The classic criterion of each method code.
CriterionOptions ClassicOptions(std::int16_t method) {
  // An unknown code also gets the Haebara options here; the switch in scaleTransform refuses it
  // later.
  return method == stockingGiven || method == stockingSampled ? kClassicStockingOptions
                                                              : kClassicHaebaraOptions;
}

}  // namespace

std::int32_t SpacedSample(std::int32_t nTheta, std::int32_t nSample, const double theta[],
                          double sampleTheta[], double sampleWt[]) {
  const std::int32_t n = std::min(nSample, nTheta);
  if (n <= 0) return 0;  // nothing to sample: an empty sample, not a division by zero
  // With 10 points and nSample 4, inc is 2 and the sample takes indices 0, 2, 4 and 6, each
  // weighing 0.25.
  std::int32_t inc = nTheta / n;
  if (inc == 0) inc = 1;
  const double wt = 1.0 / n;
  for (std::int32_t k = 0; k < n; k++) {
    sampleTheta[k] = theta[k * inc];
    sampleWt[k] = wt;
  }
  return n;
}

void discretize(std::int32_t sampleSize, std::int32_t nIntervals, double a, double b,
                OneBasedArray t, double q[], double fq[]) {
  const double h = (b - a) / nIntervals;
  for (std::int32_t j = 1; j <= nIntervals; j++) fq[j] = 0;
  for (std::int32_t i = 1; i <= sampleSize; i++) {
    // On [-5, 5] with 10 bins h is 1: t = 0.3 passes edge 5 (0) and stops at edge 6 (1), so it
    // lands in bin 6, midpoint 0.5. A point exactly at 0 stays in bin 5.
    std::int32_t j = 1;
    // j < nIntervals keeps the index in range should rounding leave the last edge below b.
    while (t[i] > a + j * h && a + j * h < b && j < nIntervals) j++;
    fq[j] += 1;
  }
  for (std::int32_t i = 1; i <= nIntervals; i++) {
    q[i] = a + (i - 0.5) * h;
    // Each point was counted in exactly one bin, so the frequencies sum to 1 up to rounding;
    // sampleSize must be positive.
    fq[i] = fq[i] / sampleSize;
  }
}

std::int16_t scaleTransform(std::int16_t method, std::int32_t nCommonItems, std::int32_t nNewTheta,
                            std::int32_t nOldTheta, std::int32_t nWork, OneBasedArray aNew,
                            OneBasedArray bNew, OneBasedArray cNew, OneBasedArray aOld,
                            OneBasedArray bOld, OneBasedArray cOld, OneBasedArray thetaNew,
                            OneBasedArray thetaOld, OneBasedArray wNew, OneBasedArray wOld,
                            double& slope, double& intercept) {
  return scaleTransform(method, nCommonItems, nNewTheta, nOldTheta, nWork, aNew, bNew, cNew, aOld,
                        bOld, cOld, thetaNew, thetaOld, wNew, wOld, slope, intercept,
                        ClassicOptions(method), nullptr);
}

std::int16_t scaleTransform(std::int16_t method, std::int32_t nCommonItems, std::int32_t nNewTheta,
                            std::int32_t nOldTheta, std::int32_t nWork, OneBasedArray aNew,
                            OneBasedArray bNew, OneBasedArray cNew, OneBasedArray aOld,
                            OneBasedArray bOld, OneBasedArray cOld, OneBasedArray thetaNew,
                            OneBasedArray thetaOld, OneBasedArray wNew, OneBasedArray wOld,
                            double& slope, double& intercept, const CriterionOptions& options,
                            FitReport* report) {
  double transCoef[3];  // one-based: [1] intercept, [2] slope
  // The fit runs on this copy, so a failing return leaves the caller's start as it was.
  transCoef[1] = intercept;
  transCoef[2] = slope;
  FitReport fit;

  // The Stocking-Lord fit reads zero-based columns: the views' first elements.
  const double* const newColumns[3] = {aNew.first, bNew.first, cNew.first};
  const double* const oldColumns[3] = {aOld.first, bOld.first, cOld.first};

  switch (method) {
    case stockingGiven: {
      // A direction that leaves out the new scale gets a count of 0 for its points.
      const StockingNewScale newScale{UsesNewScale(options.direction) ? nWork : 0, thetaNew.first,
                                      wNew.first};
      const std::int32_t status =
          StockingScaleTrans(nCommonItems, nWork, newColumns, oldColumns, thetaOld.first,
                             wOld.first, transCoef[2], transCoef[1], options, newScale, &fit);
      // This return comes before the report is written, so the caller's report keeps its old
      // content.
      if (status != 0) return static_cast<std::int16_t>(status);
      break;
    }
    case stockingSampled: {
      // Only old-scale points are sampled, so another direction would have no new-scale points to
      // sum over.
      if (options.direction != CurveDirection::oldScale) return kTransformFailed;
      const OwnedDVector sampleWt(1, nWork);
      const OwnedDVector sampleTheta(1, nWork);
      // The handles are addressed from 1 and SpacedSample from 0, hence the + 1. The fit must use
      // the returned n, which is below nWork when there are fewer old points.
      const std::int32_t n =
          SpacedSample(nOldTheta, nWork, thetaOld.first, sampleTheta.get() + 1, sampleWt.get() + 1);
      const std::int32_t status =
          StockingScaleTrans(nCommonItems, n, newColumns, oldColumns, sampleTheta.get() + 1,
                             sampleWt.get() + 1, transCoef[2], transCoef[1], options, {}, &fit);
      if (status != 0) return static_cast<std::int16_t>(status);
      break;
    }
    case haebaraGiven: {
      // Declared before the load, so the working set is emptied even if the load or the fit
      // throws.
      const HaebaraUnloader unloader;
      LoadHaebaraCriterion(nCommonItems, nWork, aNew, bNew, cNew, aOld, bOld, cOld, thetaNew, wNew,
                           thetaOld, wOld, options);
      fitHaebara(transCoef, options.polish, fit);
      break;
    }
    case haebaraGrid: {
      const OwnedDVector nodesNew(1, nWork);
      const OwnedDVector nodesOld(1, nWork);
      const OwnedDVector freqNew(1, nWork);
      const OwnedDVector freqOld(1, nWork);
      discretize(nNewTheta, nWork, kHaebaraGridLow, kHaebaraGridHigh, thetaNew, nodesNew.get(),
                 freqNew.get());
      // Both calls use the same range and bin count, so the two scales share their midpoints and
      // differ only in the frequencies.
      discretize(nOldTheta, nWork, kHaebaraGridLow, kHaebaraGridHigh, thetaOld, nodesOld.get(),
                 freqOld.get());
      // This must stay below the four vectors: locals are destroyed in reverse order, so the
      // working set drops its pointers before the vectors release their storage.
      const HaebaraUnloader unloader;
      LoadHaebaraCriterion(nCommonItems, nWork, aNew, bNew, cNew, aOld, bOld, cOld,
                           OneBasedArray{nodesNew.get() + 1}, OneBasedArray{freqNew.get() + 1},
                           OneBasedArray{nodesOld.get() + 1}, OneBasedArray{freqOld.get() + 1},
                           options);
      fitHaebara(transCoef, options.polish, fit);
      break;
    }
    default:
      return kTransformFailed;
  }

  // Written ahead of the finiteness check, so a caller can inspect a fit that is then refused.
  if (report != nullptr) *report = fit;
  // A start that is not finite (degenerate items) keeps its classic outcome.
  const bool finiteStart = std::isfinite(intercept) && std::isfinite(slope);
  // slope and intercept still hold the start here. If that start was not finite, the check is
  // skipped and the coefficients are handed back with status 0.
  if (finiteStart && !IsFinite(fit)) return kTransformNotFinite;
  intercept = transCoef[1];
  slope = transCoef[2];
  return 0;
}
