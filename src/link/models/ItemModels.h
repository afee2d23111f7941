// The response functions of every item model a mixed-format form holds (1PL, 2PL, 3PL, graded
// response, generalised and plain partial credit) at one ability with a chosen scaling constant
// D: the category probabilities, their derivatives in theta, and the expected item score. The
// linking criteria of mixed forms are built on these; carrying an item to the other scale is
// evaluating it at the moved point (P*(theta) = P((theta - B) / A)), so no carried item is formed.
//
// Every function is safe for any finite ability and finite parameters with D a (theta - b)
// finite: the logistic is evaluated from exp(-|z|), the partial-credit ratio with the largest
// exponent subtracted, and the logistic's derivative as p (1 - p), so nothing overflows to NaN.
//
// Index base: categories zero-based, scored 0 .. k-1; a polytomous item's b1 .. b(k-1) are
// steps[0 .. k-2], at least one (MixedProblemFailure rejects a polytomous item without steps).
// Module state: none.
#ifndef QZ_LINK_MODELS_ITEMMODELS_H
#define QZ_LINK_MODELS_ITEMMODELS_H

#include <cstdint>

#include "link/LinkModel.h"

namespace qz {

// True for GRM, GPCM and PCM.
bool IsPolytomousModel(ItemModel model);

// True for 1PL and PCM, the models that fix a = 1.
bool FixesSlope(ItemModel model);

// The model with a free slope that a model fixing a = 1 becomes when a is not 1: 2PL for 1PL,
// GPCM for PCM; any other model is itself.
ItemModel FreeSlopeModel(ItemModel model);

// Number of response categories k: 2 for a dichotomous item, steps.size() + 1 for a polytomous one.
std::int32_t CategoryCount(const Item& item);

// True for a 1PL, 2PL or 3PL item, and for a 2-category polytomous item, which is the 2PL curve
// with b = b1 (and is treated as that curve everywhere).
bool BehavesDichotomous(const Item& item);

// The b and c of an item that behaves dichotomous: its own, or a 2-category polytomous item's b1
// and 0.
double DichotomousB(const Item& item);
double DichotomousC(const Item& item);

// The item's columns in the Haebara criterion: 1 for an item that behaves dichotomous (P of the
// upper category only), k for any other; the columns are the last that many categories.
std::int32_t HaebaraColumns(const Item& item);

// Out: p[0 .. k-1] the category probabilities at theta (a dichotomous item: 1 - P, P) and, when
// dp is not null, dp[0 .. k-1] their derivatives in theta. Both arrays hold CategoryCount(item).
void CategoryProbabilities(const Item& item, double theta, double D, double* p, double* dp);

// The expected item score sum_j j P_j(theta) and its derivative in theta.
struct ScoreAt {
  double score = 0.0;
  double slope = 0.0;
};
ScoreAt ExpectedScore(const Item& item, double theta, double D);

}  // namespace qz

#endif  // QZ_LINK_MODELS_ITEMMODELS_H
