// The points each characteristic-curve fit of a link uses: by the classic slot rules and point
// preparations (the given points, an equal-weight sample of the old scale's, both distributions
// binned onto the grid), or the default quadrature on both scales where those rules would not run
// the method; which method code of the classic engine runs it; and why it is not run or cannot
// be. The classic and the mixed-format fits both take their points from here.
//
// Index base: zero-based point sets.
// Module state: none.
#ifndef QZ_LINK_FIT_CURVEPOINTS_H
#define QZ_LINK_FIT_CURVEPOINTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "Numeric/IRT_scaling/curveCriterion.h"
#include "Numeric/num_recipes/nrutil.h"
#include "link/LinkModel.h"

namespace qz {

// How one characteristic-curve method is to be run: by which method code, on which points, or
// why it is not run or cannot be.
struct CurvePlan {
  MethodStatus status = MethodStatus::ran;  // ran: run it; notRun / failed: with `reason`
  std::string reason;
  std::int16_t method = 0;  // the classic engine's method code (scaleTransform.h)
  std::int32_t nWork = 0;   // its nWork argument
  PointSource source = PointSource::none;
  PointSet newScale;  // the points as scaleTransform reads them (method 2 and 4: as given)
  PointSet oldScale;
  PointSet newUsed;  // the points the criterion sums over (the sample, the bins)
  PointSet oldUsed;
  std::string note;  // what the point rules did to the input's points, when they changed them
};

// The plan of `method` (stockingLord or haebara) for `input` with `settings`.
CurvePlan PlanFor(const LinkInput& input, const Settings& settings, Method method);

// The direction `settings` give the criterion of `method`.
Direction DirectionOf(const Settings& settings, Method method);

// The engine's direction of a criterion.
CurveDirection CurveDirectionOf(Direction direction);

// The plan of `method`'s fit from (startSlope, startIntercept), with `result` filled as far as the
// fit does not: the method, its direction, start and points, or (the plan's status not ran) its
// status and why it does not run or cannot.
CurvePlan PrepareCurveFit(const LinkInput& input, const Settings& settings, Method method,
                          double startSlope, double startIntercept, MethodResult& result);

// Item·points of the largest run of the planned fit of `method` (0 when it does not run): a
// Haebara run over both scales covers each point of both.
std::int64_t LargestRunOf(const LinkInput& input, const Settings& settings, Method method);

// The default quadrature: n equally spaced points on [-4, 4] with standard-normal density
// weights normalised to sum 1.
PointSet DefaultQuadrature(std::int32_t n);

// A one-based view of `values` for the classic engine (null when empty).
OneBasedArray ViewOf(const std::vector<double>& values);

std::int32_t CountOf(const std::vector<double>& values);

}  // namespace qz

#endif  // QZ_LINK_FIT_CURVEPOINTS_H
