// Test characteristic curves of both forms on the old scale.
#include "link/CurvePlots.h"

#include "link/models/ItemCurves.h"
#include "link/models/ItemModels.h"
#include "link/models/Transform.h"

namespace qz {
namespace {

std::vector<double> PlotGrid() {
  std::vector<double> theta;
  const double step = (kPlotThetaHigh - kPlotThetaLow) / (kPlotThetaPoints - 1);
  for (std::int32_t k = 0; k < kPlotThetaPoints; ++k) theta.push_back(kPlotThetaLow + k * step);
  return theta;
}

std::vector<double> CurveOver(const std::vector<double>& theta, const std::vector<Item>& items,
                              double D) {
  std::vector<double> values;
  values.reserve(theta.size());
  for (double t : theta) values.push_back(TestCharacteristic(t, items, D));
  return values;
}

}  // namespace

TestCurvePlot TestCurvesOnOldScale(const LinkInput& input, const LinkResult& link) {
  TestCurvePlot plot;
  plot.theta = PlotGrid();
  for (const Item& item : input.linkItems) plot.ceiling += CategoryCount(item) - 1;
  const double D = link.settings.D;
  plot.oldForm = CurveOver(plot.theta, input.linkItems, D);
  for (const MethodResult& method : link.methods) {
    if (method.status != MethodStatus::ran) continue;
    const std::vector<Item> carried =
        TransformItems(input.newCommon, method.slope, method.intercept);
    plot.carried.push_back({method.method, CurveOver(plot.theta, carried, D)});
  }
  return plot;
}

}  // namespace qz
