// Cost of the characteristic-curve fits and of reading a large input: the fits dominate a run, and
// their criteria run once per item per point per evaluation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Numeric/IRT_scaling/scaleTransform.h"
#include "linking/ReadIRTScaleData.h"

namespace {

// Common items on the new scale and the same items carried to an old scale by A = 1.2, B = 0.3,
// with a small disturbance so that the fits have work to do.
struct LinkItems {
  explicit LinkItems(int n) : a(n), b(n), c(n), aOld(n), bOld(n), cOld(n) {
    for (int i = 0; i < n; i++) {
      a[i] = 0.6 + 1.4 * ((i * 37) % 100) / 100.0;
      b[i] = -2.5 + 5.0 * ((i * 53) % 100) / 100.0;
      c[i] = 0.1 + 0.15 * ((i * 17) % 100) / 100.0;
      aOld[i] = a[i] / 1.2 * (1.0 + 0.03 * std::sin(i));
      bOld[i] = 1.2 * b[i] + 0.3 + 0.05 * std::cos(i);
      cOld[i] = c[i];
    }
  }
  std::vector<double> a, b, c, aOld, bOld, cOld;
};

std::vector<double> abilityPoints(int n) {
  std::vector<double> points(n);
  for (int k = 0; k < n; k++) points[k] = -4.0 + 8.0 * ((k * 7919) % n) / n;
  return points;
}

void runFit(benchmark::State& state, std::int16_t method) {
  const LinkItems items(static_cast<int>(state.range(0)));
  const int nPoints = 1000;
  const std::vector<double> points = abilityPoints(nPoints);
  const std::vector<double> weights(nPoints, 1.0 / nPoints);
  const std::int32_t nWork = method == stockingSampled ? 200 : method == haebaraGrid ? 50 : nPoints;
  for (auto _ : state) {
    double slope = 1.1;
    double intercept = 0.2;
    scaleTransform(method, static_cast<std::int32_t>(items.a.size()), nPoints, nPoints, nWork,
                   OneBasedArray{items.a.data()}, OneBasedArray{items.b.data()},
                   OneBasedArray{items.c.data()}, OneBasedArray{items.aOld.data()},
                   OneBasedArray{items.bOld.data()}, OneBasedArray{items.cOld.data()},
                   OneBasedArray{points.data()}, OneBasedArray{points.data()},
                   OneBasedArray{weights.data()}, OneBasedArray{weights.data()}, slope, intercept);
    benchmark::DoNotOptimize(slope);
    benchmark::DoNotOptimize(intercept);
  }
}

void BM_StockingLordSampled(benchmark::State& state) { runFit(state, stockingSampled); }
void BM_HaebaraGrid(benchmark::State& state) { runFit(state, haebaraGrid); }
void BM_HaebaraGiven(benchmark::State& state) { runFit(state, haebaraGiven); }
BENCHMARK(BM_StockingLordSampled)->Arg(10)->Arg(40)->Arg(160);
BENCHMARK(BM_HaebaraGrid)->Arg(10)->Arg(40)->Arg(160);
BENCHMARK(BM_HaebaraGiven)->Arg(40);

// Reading an input whose new form has state.range(0) items (the two passes over every section).
void BM_ReadScalingData(benchmark::State& state) {
  std::FILE* input = std::tmpfile();
  const long nItems = state.range(0);
  std::fprintf(input, "$Item_Parameters\n");
  for (long i = 0; i < nItems; i++) std::fprintf(input, "I%07ld 1.1 %.3f 0.2\n", i, i * 1e-4);
  std::fprintf(input, "$Link_Item_Parameters\nI0000001 1.0 0.5 0.2\n");
  for (auto _ : state) {
    std::rewind(input);
    std::int32_t nNew, nOld, nThetasNew, nThetasOld;
    ItemName* newNames;
    ItemParamTable newItemParam, oldItemParam, newCommonParam;
    ThetaDistribution newThetas, oldThetas;
    std::FILE* const files[] = {input};
    const std::int16_t status =
        ReadScalingData(1, files, nNew, nOld, nThetasNew, nThetasOld, newNames, newItemParam,
                        oldItemParam, newCommonParam, newThetas, oldThetas);
    if (status != kReadOk) state.SkipWithError("reading failed");
    std::free(newItemParam[0]);
    std::free(oldItemParam[0]);
    std::free(newCommonParam[0]);
    std::free(newNames);
  }
  std::fclose(input);
  state.SetItemsProcessed(state.iterations() * nItems);
}
BENCHMARK(BM_ReadScalingData)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
