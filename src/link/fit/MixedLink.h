// The link of forms whose common items are not all dichotomous: the pooled moments and moment
// methods (PooledMoments.h) and the mixed-format characteristic-curve fits (MixedFit.h), on the
// points CurvePoints.h plans, into the same LinkResult as the classic engine gives. Forms whose
// common items all behave as dichotomous items stay with the classic engine, so that qz's numbers
// hold for them to the bit.
//
// Index base: zero-based (LinkModel.h).
// Module state: none.
#ifndef QZ_LINK_FIT_MIXEDLINK_H
#define QZ_LINK_FIT_MIXEDLINK_H

#include <cstdint>

#include "link/LinkModel.h"
#include "link/fit/PooledMoments.h"

class PointWorkers;

namespace qz {

// True when a common item of `input`, on either form, is a polytomous item of three or more
// categories.
bool NeedsMixedCriteria(const LinkInput& input);

// The moments of both forms and the two moment methods over the pooled a's and b-type values,
// into `result` (its moments and the slots of Mean/Mean and Mean/Sigma), each failed with its
// reason when it has no coefficients to report. Returns the Mean/Mean coefficients as computed,
// finite or not: the start of the curve fits.
LinearCoefficients MixedMomentMethods(const LinkInput& input, const Settings& settings,
                                      LinkResult& result);

// The fit of `method` (stockingLord or haebara) from (startSlope, startIntercept) by the
// mixed-format criteria (weights as given or per scale, as `settings` says), its points' work
// shared over `jobs` threads or the caller's `workers`.
MethodResult FitMixedCurve(const LinkInput& input, const Settings& settings, Method method,
                           double startSlope, double startIntercept, std::int32_t jobs,
                           PointWorkers* workers);

}  // namespace qz

#endif  // QZ_LINK_FIT_MIXEDLINK_H
