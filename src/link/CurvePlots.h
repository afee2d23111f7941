// The series the report plots: the old form's test characteristic curve over its common items and
// the new form's common items carried to the old scale by each method that ran, on an even grid of
// old-scale abilities. Computed by the jobs (Jobs.h) so that the writers only draw.
//
// Index base: zero-based; values[k] belongs to theta[k].
// Module state: none.
#ifndef QZ_LINK_CURVEPLOTS_H
#define QZ_LINK_CURVEPLOTS_H

#include <cstdint>
#include <vector>

#include "link/LinkModel.h"

namespace qz {

constexpr double kPlotThetaLow = -4.0;
constexpr double kPlotThetaHigh = 4.0;
constexpr std::int32_t kPlotThetaPoints = 81;  // a step of 0.1

struct MethodCurve {
  Method method = Method::meanMean;
  std::vector<double> values;
};

struct TestCurvePlot {
  std::vector<double> theta;
  std::vector<double> oldForm;       // the old form's common items
  std::vector<MethodCurve> carried;  // one per method that ran, in method order
  double ceiling = 0.0;  // the common items' top score, sum of (categories - 1): the curves' bound
};

// The curves of `link`'s methods that ran on `input`, each computed on one of up to `jobs` threads
// (the same bits for every count).
TestCurvePlot TestCurvesOnOldScale(const LinkInput& input, const LinkResult& link,
                                   std::int32_t jobs = 1);

}  // namespace qz

#endif  // QZ_LINK_CURVEPLOTS_H
