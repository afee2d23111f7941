// IRT true-score equating: the slope of the test characteristic curve
// tau(theta) = sum_j E_j(theta), E_j the expected score of item j with its categories scored
// 0 .. k-1 (TestCharacteristic, ItemCurves.h: P_j for a dichotomous item), the ability at which
// tau reaches a given score (a safeguarded Newton method), and the conversion of every new-form
// summed score 0 .. n_new = sum_j (k_j - 1) to the old form's true-score scale. Both forms' items
// must stand on one ability scale (the new form's carried to the old scale) and pass
// CheckEquatingItems (EquatingChecks.h): a > 0, 0 <= c < 1, polytomous steps present, all finite.
// The chance score sum c is the sum over the dichotomous items' c; polytomous items add 0 to it.
//
// Index base: zero-based; row x of a conversion is the new-form score x, 0 <= x <= n_new.
// Module state: none.
#ifndef QZ_LINK_TRUESCOREEQUATING_H
#define QZ_LINK_TRUESCOREEQUATING_H

#include <cstdint>
#include <optional>
#include <vector>

#include "link/LinkModel.h"

namespace qz {

// Bracket search and Newton iterations stay within [-kThetaLimit, kThetaLimit].
constexpr double kThetaLimit = 1.0e6;
// The root is taken when a step or the bracket is this small relative to 1 + |theta|.
constexpr double kThetaTolerance = 1.0e-13;
// A score within this of the new form's chance score sum c counts as at or below it: a sum such as
// ten times 0.1 rounds to just below 1, and the curve would reach 1 only at an ability of -28.
constexpr double kChanceScoreTolerance = 1.0e-9;
// Iterations of the safeguarded Newton method before it gives up (bisection alone needs about 70
// from the widest bracket).
constexpr std::int32_t kMaxRootIterations = 500;

// dtau/dtheta: a dichotomous item adds D a_j (1 - c_j) L_j (1 - L_j), L_j the logistic part of
// P_j; any other item its expected-score slope dE_j/dtheta (ExpectedScore, ItemModels.h).
double TrueScoreSlope(const std::vector<Item>& items, double theta, double D);

// The ability at which tau reaches `score`, for sum c < score < n_new.
struct TrueScoreRoot {
  bool found = false;  // false: tau does not reach score within +-kThetaLimit
  double theta = 0.0;
  std::int32_t iterations = 0;  // Newton or bisection steps after the bracket was found
};
TrueScoreRoot SolveTrueScore(const std::vector<Item>& items, double score, double D);

// Which rule gave a row of the true-score conversion.
enum class TrueScoreRule {
  chanceLinear,  // 0 <= x <= sum c_new (+ kChanceScoreTolerance): x * sum c_old / sum c_new
                 // (x itself when sum c_new = 0)
  root,          // sum c_new < x < n_new: tau_old at the theta where tau_new = x
  perfect,       // x = n_new: n_old, the old form's top score
};

struct TrueScoreRow {
  std::int32_t score = 0;
  TrueScoreRule rule = TrueScoreRule::root;
  std::optional<double> theta;  // on the common scale; rule root only
  double equivalent = 0.0;      // the old form's true-score equivalent
};

// The conversion of every score 0..n_new. `found` is false, with the score in `failedScore`, when
// a root could not be bracketed (an item too flat for tau to reach the score within the limits).
struct TrueScoreConversion {
  bool found = true;
  std::int32_t failedScore = 0;
  std::vector<TrueScoreRow> rows;
};
TrueScoreConversion TrueScoreEquate(const std::vector<Item>& newItems,
                                    const std::vector<Item>& oldItems, double D);

}  // namespace qz

#endif  // QZ_LINK_TRUESCOREEQUATING_H
