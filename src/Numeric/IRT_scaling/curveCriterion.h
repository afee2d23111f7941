// Options of the characteristic-curve criteria (the scaling constant of the 3PL curve and the
// scales whose points the curves are compared on) and the report of one fit.
//
// Index base: none (plain values).
// Module state: none.
#ifndef QZ_NUMERIC_IRT_SCALING_CURVECRITERION_H
#define QZ_NUMERIC_IRT_SCALING_CURVECRITERION_H

#include <cstddef>
#include <cstdint>

#include "Numeric/IRT_scaling/scaleAux.h"

class PointWorkers;

// Which scale's points a criterion sums over: the old scale's (ty, wy), the new scale's (tx, wx),
// or both, old-scale sum and new-scale sum added.
enum class CurveDirection { symmetric, oldScale, newScale };

struct CriterionOptions {
  double D = kLogisticScale;  // scaling constant of the 3PL curve
  CurveDirection direction = CurveDirection::symmetric;
  // Threads that compute the per-point terms of each evaluation (1: the calling thread alone, as
  // the classic program runs). Any count gives the same bits: the terms are added in point order.
  std::int32_t threads = 1;
  // Helper threads that the caller keeps across its fits, so that each fit need not start and
  // join its own; null: a fit with threads > 1 starts its own.
  PointWorkers* workers = nullptr;
  // After the fit, Newton steps to the minimum's full precision (NewtonPolish.h); the classic
  // program never asks for them.
  bool polish = false;
  // The most bytes the fit keeps between its evaluations (CarriedTerms.h); 0: the default budget,
  // the larger of kKeptBytesFloor and the bytes of the fit's own ability tables. Any budget gives
  // the same bits; the tests set small ones to run the evaluation without kept terms.
  std::size_t keptBytes = 0;
};

// The classic criteria: Haebara over both scales, Stocking-Lord over the old scale, both D = 1.7.
constexpr CriterionOptions kClassicHaebaraOptions{kLogisticScale, CurveDirection::symmetric};
constexpr CriterionOptions kClassicStockingOptions{kLogisticScale, CurveDirection::oldScale};

// True when the direction sums over that scale's points.
constexpr bool UsesOldScale(CurveDirection direction) {
  return direction != CurveDirection::newScale;
}
constexpr bool UsesNewScale(CurveDirection direction) {
  return direction != CurveDirection::oldScale;
}

// One fit as the minimiser left it: its iteration count, and the criterion and its gradient
// evaluated once at the coefficients it returned.
struct FitReport {
  std::int32_t iterations = 0;
  double criterion = 0.0;
  double gradientIntercept = 0.0;  // dF/dB
  double gradientSlope = 0.0;      // dF/dA
};

// What a loaded criterion keeps between its evaluations (read by the tests and benchmarks).
struct KeptTermsLayout {
  bool stored = false;             // false: no storage at all (the fixed curves are computed anew)
  std::int32_t keptOldPoints = 0;  // the first points of each scale keep their per-item terms
  std::int32_t keptNewPoints = 0;
  std::int32_t blockPoints = 0;  // the other points are evaluated in blocks of this many points
  std::size_t bytes = 0;         // the storage taken
};

#endif  // QZ_NUMERIC_IRT_SCALING_CURVECRITERION_H
