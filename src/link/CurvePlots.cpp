// Test characteristic curves of both forms on the old scale.
#include "link/CurvePlots.h"

#include "link/ParallelRunner.h"
#include "link/models/ItemCurves.h"
#include "link/models/ItemModels.h"
#include "link/models/Transform.h"

namespace qz {
namespace {

EvenGrid PlotGrid() {
  return {kPlotThetaLow, (kPlotThetaHigh - kPlotThetaLow) / (kPlotThetaPoints - 1),
          static_cast<std::size_t>(kPlotThetaPoints)};
}

// The test characteristic curve over `theta` of the items itemOf(item) for each of `items`. The
// items are the outer loop, so that a large form is read once rather than once a point; each
// point's sum still adds them in order, from 0, as TestCharacteristic does.
template <typename ItemOf>
std::vector<double> CurveOver(const EvenGrid& grid, const ItemList& items, double D,
                              ItemOf itemOf) {
  std::vector<double> values(grid.count, 0.0);
  for (const Item& item : items) AddExpectedScores(itemOf(item), grid, D, values);
  return values;
}

}  // namespace

TestCurvePlot TestCurvesOnOldScale(const LinkInput& input, const LinkResult& link,
                                   std::int32_t jobs) {
  TestCurvePlot plot;
  const EvenGrid grid = PlotGrid();
  for (std::size_t k = 0; k < grid.count; ++k) plot.theta.push_back(grid[k]);
  for (const Item& item : input.linkItems) plot.ceiling += CategoryCount(item) - 1;
  const double D = link.settings.D;
  std::vector<const MethodResult*> ran;
  for (const MethodResult& method : link.methods) {
    if (method.status != MethodStatus::ran) continue;
    ran.push_back(&method);
    plot.carried.push_back({method.method, {}});
  }
  // Task 0: the old form's curve; task k: the curve of the k-th method that ran.
  RunIndexed(ran.size() + 1, jobs, [&](std::size_t task) {
    if (task == 0) {
      plot.oldForm =
          CurveOver(grid, input.linkItems, D, [](const Item& item) -> const Item& { return item; });
      return;
    }
    const MethodResult& method = *ran[task - 1];
    const auto carry = [&method](const Item& item) {
      return TransformItem(item, method.slope, method.intercept);
    };
    plot.carried[task - 1].values = CurveOver(grid, input.newCommon, D, carry);
  });
  return plot;
}

}  // namespace qz
