// The engine adapter of the modern layer: runs the four methods of the classic engine on a
// LinkInput into a LinkResult. Where the classic rules run a characteristic-curve method, the same
// points and the same fit give the same coefficients to the last bit; where they would not, the
// default quadrature is used unless Settings::classicPoints. A fatal numeric end of one fit marks
// that method failed and the others still run. Safe to call from several threads at once.
//
// Index base: zero-based throughout (LinkModel.h).
// Module state: none.
#ifndef QZ_LINK_LINK_H
#define QZ_LINK_LINK_H

#include <cstdint>

#include "link/LinkModel.h"
#include "link/fit/CurvePoints.h"

namespace qz {

// Runs every method on `input` with `settings`; the fits share each evaluation's points over `jobs`
// threads (the same bits for every count).
LinkResult LinkForms(const LinkInput& input, const Settings& settings, std::int32_t jobs = 1);

// Runs one characteristic-curve method (stockingLord or haebara) with the points LinkForms would
// use, from the given starting slope and intercept instead of Mean/Mean; with `polish`, the
// minimiser's end point is taken on to the minimum's full precision (NewtonPolish.h).
MethodResult FitCurveMethod(const LinkInput& input, const Settings& settings, Method method,
                            double startSlope, double startIntercept, bool polish = false);

}  // namespace qz

#endif  // QZ_LINK_LINK_H
