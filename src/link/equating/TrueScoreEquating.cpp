#include "link/equating/TrueScoreEquating.h"

#include <cmath>
#include <cstddef>

#include "link/models/ItemCurves.h"
#include "link/models/ItemModels.h"

namespace qz {
namespace {

// L (1 - L) for L = 1 / (1 + exp(-z)), from the exponential that cannot overflow.
double LogisticDensity(double z) {
  const double e = std::exp(-std::fabs(z));
  return e / ((1.0 + e) * (1.0 + e));
}

double SumOfGuessing(const std::vector<Item>& items) {
  double sum = 0.0;
  for (const Item& item : items) sum += DichotomousC(item);
  return sum;
}

// Widens [lo, hi] = [-1, 1] by doubling until tau(lo) < score <= tau(hi); false when a limit is
// passed first. Once lo has moved, hi is a former lo, where tau >= score: only an hi that never
// moved down is widened upwards (tau can equal the score on a whole plateau, where a negative hi
// would otherwise double towards -infinity).
bool BracketTrueScore(const std::vector<Item>& items, double score, double D, double& lo,
                      double& hi) {
  lo = -1.0;
  hi = 1.0;
  while (TestCharacteristic(lo, items, D) >= score) {
    if (lo < -kThetaLimit) return false;
    hi = lo;
    lo *= 2.0;
  }
  while (TestCharacteristic(hi, items, D) < score) {
    if (hi > kThetaLimit) return false;
    lo = hi;
    hi *= 2.0;
  }
  return true;
}

}  // namespace

double TrueScoreSlope(const std::vector<Item>& items, double theta, double D) {
  double slope = 0.0;
  for (const Item& item : items) {
    if (!BehavesDichotomous(item)) {
      slope += ExpectedScore(item, theta, D).slope;
      continue;
    }
    const double z = D * item.a * (theta - DichotomousB(item));
    slope += D * item.a * (1.0 - DichotomousC(item)) * LogisticDensity(z);
  }
  return slope;
}

TrueScoreRoot SolveTrueScore(const std::vector<Item>& items, double score, double D) {
  TrueScoreRoot root;
  double lo = 0.0;
  double hi = 0.0;
  if (!BracketTrueScore(items, score, D, lo, hi)) return root;
  // tau(lo) < score <= tau(hi) throughout. A Newton step is taken when it stays strictly inside
  // the bracket and at most halves the step before last; otherwise the bracket is bisected, so
  // the bracket shrinks at least geometrically and the iteration always ends.
  double theta = 0.5 * (lo + hi);
  double stepBeforeLast = hi - lo;
  double lastStep = stepBeforeLast;
  for (root.iterations = 1; root.iterations <= kMaxRootIterations; root.iterations++) {
    const double g = TestCharacteristic(theta, items, D) - score;
    // exact root
    if (g == 0.0) break;
    if (g < 0.0) {
      lo = theta;
    } else {
      hi = theta;
    }
    const double slope = TrueScoreSlope(items, theta, D);
    double next = 0.5 * (lo + hi);
    if (slope > 0.0) {
      const double newton = theta - g / slope;
      if (newton > lo && newton < hi &&
          std::fabs(newton - theta) <= 0.5 * std::fabs(stepBeforeLast)) {
        next = newton;
      }
    }
    stepBeforeLast = lastStep;
    lastStep = next - theta;
    theta = next;
    const double tolerance = kThetaTolerance * (1.0 + std::fabs(theta));
    // step test
    if (std::fabs(lastStep) <= tolerance) break;
    // bracket test
    if (hi - lo <= tolerance) break;
  }
  root.found = true;
  root.theta = theta;
  return root;
}

TrueScoreConversion TrueScoreEquate(const std::vector<Item>& newItems,
                                    const std::vector<Item>& oldItems, double D) {
  TrueScoreConversion conversion;
  const double chanceNew = SumOfGuessing(newItems);
  const double chanceOld = SumOfGuessing(oldItems);
  const std::int32_t nNew = MaximumScore(newItems);
  for (std::int32_t x = 0; x <= nNew; x++) {
    TrueScoreRow row;
    row.score = x;
    const double score = static_cast<double>(x);
    if (x == nNew) {
      row.rule = TrueScoreRule::perfect;
      row.equivalent = static_cast<double>(MaximumScore(oldItems));
    } else if (score <= chanceNew + kChanceScoreTolerance) {
      row.rule = TrueScoreRule::chanceLinear;
      row.equivalent = chanceNew == 0.0 ? score : score * chanceOld / chanceNew;
    } else {
      const TrueScoreRoot root = SolveTrueScore(newItems, score, D);
      if (!root.found) {
        conversion.found = false;
        conversion.failedScore = x;
        conversion.rows.clear();
        return conversion;
      }
      row.rule = TrueScoreRule::root;
      row.theta = root.theta;
      row.equivalent = TestCharacteristic(root.theta, oldItems, D);
    }
    conversion.rows.push_back(row);
  }
  return conversion;
}

}  // namespace qz
