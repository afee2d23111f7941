// Cost of the characteristic-curve fits and of reading a large input. The criteria run once per
// item per point per evaluation, and their cost is that of their exponentials: every benchmark of
// a criterion reports its time per item·point (time_per_item_point, in seconds) and its exp calls
// per item·point (exp_per_item_point, counted through ExpCount.h), beside the cost of one bare exp.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "ExpCount.h"
#include "Numeric/IRT_scaling/StockingLoss.h"
#include "Numeric/IRT_scaling/scaleAux.h"
#include "Numeric/IRT_scaling/scaleTransform.h"
#include "Numeric/IRT_scaling/symetricInt.h"
#include "linking/ReadIRTScaleData.h"

namespace {

constexpr std::uint32_t kSeed = 20261222;
// A trial point near the items' true transformation, as the minimiser visits them.
constexpr double kTrialSlope = 1.08;
constexpr double kTrialIntercept = 0.17;

// Realistic 3PL items on the new scale (log-normal a, normal b, c in [0.1, 0.25]) and their
// old-form estimates: carried by A = 1.1, B = 0.2 with estimation noise.
struct LinkItems {
  explicit LinkItems(int n) : a(n), b(n), c(n), aOld(n), bOld(n), cOld(n) {
    std::mt19937 rng(kSeed + static_cast<std::uint32_t>(n));
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> lower(0.1, 0.25);
    for (int i = 0; i < n; i++) {
      a[i] = std::exp(0.3 * normal(rng));
      b[i] = normal(rng);
      c[i] = lower(rng);
      aOld[i] = a[i] / 1.1 * (1.0 + 0.05 * normal(rng));
      bOld[i] = 1.1 * b[i] + 0.2 + 0.08 * normal(rng);
      cOld[i] = c[i];
    }
  }
  std::vector<double> a, b, c, aOld, bOld, cOld;
};

// n normal ability points around `mean` with positive weights.
struct Points {
  Points(int n, double mean, double sd) : theta(n), weight(n) {
    std::mt19937 rng(kSeed + 7 * static_cast<std::uint32_t>(n));
    std::normal_distribution<double> normal(mean, sd);
    std::uniform_real_distribution<double> uniform(0.2, 1.0);
    for (int k = 0; k < n; k++) {
      theta[k] = normal(rng);
      weight[k] = uniform(rng);
    }
  }
  std::vector<double> theta, weight;
};

OneBasedArray View(const std::vector<double>& v) { return OneBasedArray{v.data()}; }

// Time and exp calls per item·point of a benchmark that evaluates `perIteration` item·points. The
// counter counts the calling thread's calls only, so a run on helper threads reports no count.
void ReportPerItemPoint(benchmark::State& state, double perIteration, std::uint64_t expCalls,
                        bool serial = true) {
  const double itemPoints = perIteration * static_cast<double>(state.iterations());
  state.counters["time_per_item_point"] =
      benchmark::Counter(itemPoints, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (serial) state.counters["exp_per_item_point"] = static_cast<double>(expCalls) / itemPoints;
}

// --- reading ------------------------------------------------------------------------------------

// Peak resident memory of the process so far, in MiB.
double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Reads an input with `state.range(0)` new items, `state.range(1)` link rows and an old-scale
// section of `state.range(2)` weighted rows: bytes per second, and the tables' own size beside the
// process's peak resident memory (which includes whatever ran before in this process).
void BM_ReadScalingData(benchmark::State& state) {
  std::FILE* input = std::tmpfile();
  const long nItems = state.range(0);
  const long nLink = state.range(1);
  const long nThetas = state.range(2);
  std::fprintf(input, "$Item_Parameters\n");
  for (long i = 0; i < nItems; i++) std::fprintf(input, "I%07ld 1.1 %.3f 0.2\n", i, i * 1e-4);
  std::fprintf(input, "$Link_Item_Parameters\n");
  for (long i = 0; i < nLink; i++) {
    std::fprintf(input, "I%07ld 1.0 0.5 0.2\n", (i * 7919) % nItems);
  }
  if (nThetas > 0) std::fprintf(input, "$Link_Theta_Distribution\n");
  for (long k = 0; k < nThetas; k++) {
    std::fprintf(input, "%.4f %.5f\n", -4.0 + 8.0 * k / nThetas, 0.5 + 0.4 * ((k * 13) % 7) / 7);
  }
  const long bytes = std::ftell(input);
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
    std::free(oldThetas[0]);
  }
  std::fclose(input);
  state.SetBytesProcessed(state.iterations() * bytes);
  const double tables =
      (3.0 * 8 * nItems + 9.0 * nItems + 2 * 3.0 * 8 * nLink + 9.0 * nLink + 2.0 * 8 * nThetas) /
      (1024.0 * 1024.0);
  state.counters["tables_MiB"] = tables;
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}
// Registered first and in the order of the tables' size, so that each input's peak is its own (the
// process's peak so far is the largest input's so far).
BENCHMARK(BM_ReadScalingData)
    ->ArgNames({"items", "link", "thetas"})
    ->Args({100000, 10, 0})
    ->Args({40, 40, 1000000})
    ->Args({1000000, 10, 0})
    ->Args({1000000, 1000000, 0})
    ->Unit(benchmark::kMillisecond);

// --- the floor: prob3P and a bare exp over the same arguments -----------------------------------

constexpr int kCurvePoints = 100000;

struct CurveArguments {
  CurveArguments() : items(kCurvePoints), points(kCurvePoints, 0.2, 1.1), z(kCurvePoints) {
    for (int k = 0; k < kCurvePoints; k++) {
      z[k] = (items.b[k] - points.theta[k]) * (kLogisticScale * items.a[k]);
    }
  }
  LinkItems items;
  Points points;
  std::vector<double> z;  // the exponent prob3P forms from the same arguments
};

void BM_Prob3P(benchmark::State& state) {
  const CurveArguments args;
  const std::uint64_t before = ExpCalls();
  for (auto _ : state) {
    double sum = 0.0;
    for (int k = 0; k < kCurvePoints; k++) {
      sum += prob3P(args.points.theta[k], args.items.a[k], args.items.b[k], args.items.c[k]);
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportPerItemPoint(state, kCurvePoints, ExpCalls() - before);
}
BENCHMARK(BM_Prob3P);

void BM_BareExp(benchmark::State& state) {
  const CurveArguments args;
  for (auto _ : state) {
    double sum = 0.0;
    for (int k = 0; k < kCurvePoints; k++) sum += __real_exp(args.z[k]);
    benchmark::DoNotOptimize(sum);
  }
  ReportPerItemPoint(state, kCurvePoints, 0);
}
BENCHMARK(BM_BareExp);

// --- the criteria and their gradients over items x points ---------------------------------------

// One loaded problem: nItems items, nPoints weighted points on each scale, with the budget of
// kept terms `keptBytes` (CriterionOptions::keptBytes; 0: the default).
struct LoadedProblem {
  LoadedProblem(int nItems, int nPoints, std::int32_t threads, std::size_t keptBytes = 0)
      : items(nItems),
        oldPoints(nPoints, 0.2, 1.1),
        newPoints(nPoints, 0.0, 1.0),
        newColumns{items.a.data(), items.b.data(), items.c.data()},
        oldColumns{items.aOld.data(), items.bOld.data(), items.cOld.data()},
        work(3 * static_cast<std::size_t>(nItems)) {
    CriterionOptions stocking = kClassicStockingOptions;
    CriterionOptions haebara = kClassicHaebaraOptions;
    stocking.threads = threads;
    haebara.threads = threads;
    stocking.keptBytes = keptBytes;
    haebara.keptBytes = keptBytes;
    LoadStockingCriterion(nItems, nPoints, newColumns, oldColumns, oldPoints.theta.data(),
                          oldPoints.weight.data(), work.data(), stocking);
    LoadHaebaraCriterion(nItems, nPoints, View(items.a), View(items.b), View(items.c),
                         View(items.aOld), View(items.bOld), View(items.cOld),
                         View(newPoints.theta), View(newPoints.weight), View(oldPoints.theta),
                         View(oldPoints.weight), haebara);
  }
  LinkItems items;
  Points oldPoints, newPoints;
  const double* newColumns[3];
  const double* oldColumns[3];
  std::vector<double> work;
};

// The minimiser's trial point, one-based: [1] intercept, [2] slope; `shift` moves it so that
// successive gradients do not meet the point of the criterion just evaluated.
void TrialPoint(double p[3], double shift) {
  p[1] = kTrialIntercept + shift;
  p[2] = kTrialSlope;
}

enum class Evaluation { criterion, gradient, criterionThenGradient };

// The budgets of BudgetGrid: the default, none at all (1 byte: nothing can be stored) and every
// term (as before the budget).
enum Budget : std::int64_t { kDefaultBudget, kNoStorage, kUnbounded };
std::size_t KeptBytesOf(std::int64_t budget) {
  if (budget == kNoStorage) return 1;
  if (budget == kUnbounded) return SIZE_MAX;
  return 0;
}

// Arguments: items, points, threads and, with `budgeted`, the Budget.
template <typename Criterion, typename Gradient>
void RunCriterion(benchmark::State& state, Criterion criterion, Gradient gradient,
                  Evaluation evaluation, double itemPointsPerEvaluation, bool budgeted = false) {
  const int nItems = static_cast<int>(state.range(0));
  const int nPoints = static_cast<int>(state.range(1));
  const std::int32_t threads = static_cast<std::int32_t>(state.range(2));
  const std::size_t keptBytes = budgeted ? KeptBytesOf(state.range(3)) : 0;
  const LoadedProblem problem(nItems, nPoints, threads, keptBytes);
  double p[3];
  double g[3];
  double shift = 0.0;
  const std::uint64_t before = ExpCalls();
  for (auto _ : state) {
    shift = shift == 0.0 ? 1e-3 : 0.0;
    TrialPoint(p, shift);
    if (evaluation != Evaluation::gradient) benchmark::DoNotOptimize(criterion(p));
    if (evaluation != Evaluation::criterion) gradient(p, g);
    benchmark::DoNotOptimize(g);
  }
  ReportPerItemPoint(state, itemPointsPerEvaluation * nItems * nPoints, ExpCalls() - before,
                     threads == 1);
}

// Stocking-Lord sums over the old scale's points, Haebara over both scales' (item·points counted
// once per scale).
void BM_StockingCriterion(benchmark::State& state) {
  RunCriterion(state, funcLossSL_C, DfuncLossSL_E, Evaluation::criterion, 1.0);
}
void BM_StockingGradient(benchmark::State& state) {
  RunCriterion(state, funcLossSL_C, DfuncLossSL_E, Evaluation::gradient, 1.0);
}
void BM_StockingCriterionThenGradient(benchmark::State& state) {
  RunCriterion(state, funcLossSL_C, DfuncLossSL_E, Evaluation::criterionThenGradient, 1.0);
}
void BM_HaebaraCriterion(benchmark::State& state) {
  RunCriterion(state, symetricInt, DsymetricInt, Evaluation::criterion, 2.0);
}
void BM_HaebaraGradient(benchmark::State& state) {
  RunCriterion(state, symetricInt, DsymetricInt, Evaluation::gradient, 2.0);
}
void BM_HaebaraCriterionThenGradient(benchmark::State& state) {
  RunCriterion(state, symetricInt, DsymetricInt, Evaluation::criterionThenGradient, 2.0);
}
void BM_StockingCriterionThenGradientBudget(benchmark::State& state) {
  RunCriterion(state, funcLossSL_C, DfuncLossSL_E, Evaluation::criterionThenGradient, 1.0, true);
}
void BM_HaebaraCriterionThenGradientBudget(benchmark::State& state) {
  RunCriterion(state, symetricInt, DsymetricInt, Evaluation::criterionThenGradient, 2.0, true);
}

// Items {10, 50, 200} x points {50, 1000, 100000}, serial.
void SizeGrid(benchmark::internal::Benchmark* b) {
  for (int items : {10, 50, 200}) {
    for (int points : {50, 1000, 100000}) b->Args({items, points, 1});
  }
  b->ArgNames({"items", "points", "threads"})->Unit(benchmark::kMicrosecond);
}
// 40 items x 2,000 points (the size of a typical job) and 50 items x 100,000 points on 1, 2 and 4
// threads.
void ThreadGrid(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 2, 4}) b->Args({40, 2000, threads});
  for (int threads : {1, 2, 4}) b->Args({50, 100000, threads});
  b->ArgNames({"items", "points", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_StockingCriterion)->Apply(SizeGrid);
BENCHMARK(BM_StockingGradient)->Apply(SizeGrid);
BENCHMARK(BM_StockingCriterionThenGradient)->Apply(SizeGrid);
BENCHMARK(BM_HaebaraCriterion)->Apply(SizeGrid);
BENCHMARK(BM_HaebaraGradient)->Apply(SizeGrid);
BENCHMARK(BM_HaebaraCriterionThenGradient)->Apply(SizeGrid);
BENCHMARK(BM_StockingCriterionThenGradient)->Apply(ThreadGrid);
BENCHMARK(BM_HaebaraCriterionThenGradient)->Apply(ThreadGrid);
// 50 items x 100,000 points, past the default budget of kept terms (README, "What a run costs"):
// with every term kept (as before the budget), with the default budget and with no storage at
// all, on 1 and 4 threads.
void BudgetGrid(benchmark::internal::Benchmark* b) {
  for (std::int64_t threads : {1, 4}) {
    for (std::int64_t budget : {kUnbounded, kDefaultBudget, kNoStorage}) {
      b->Args({50, 100000, threads, budget});
    }
  }
  b->ArgNames({"items", "points", "threads", "budget"})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}
BENCHMARK(BM_StockingCriterionThenGradientBudget)->Apply(BudgetGrid);
BENCHMARK(BM_HaebaraCriterionThenGradientBudget)->Apply(BudgetGrid);

// --- whole fits of every method code ------------------------------------------------------------

// nWork as the classic driver passes it: the given points, a sample of 200, or 50 grid bins.
std::int32_t DriverWork(std::int16_t method, int nPoints) {
  if (method == stockingSampled) return 200;
  if (method == haebaraGrid) return 50;
  return nPoints;
}

void BM_Fit(benchmark::State& state) {
  const auto method = static_cast<std::int16_t>(state.range(0));
  const int nItems = static_cast<int>(state.range(1));
  const int nPoints = static_cast<int>(state.range(2));
  const LinkItems items(nItems);
  const Points oldPoints(nPoints, 0.2, 1.1), newPoints(nPoints, 0.0, 1.0);
  CriterionOptions options = method == stockingGiven || method == stockingSampled
                                 ? kClassicStockingOptions
                                 : kClassicHaebaraOptions;
  options.threads = static_cast<std::int32_t>(state.range(3));
  FitReport report;
  const std::uint64_t before = ExpCalls();
  for (auto _ : state) {
    double slope = 1.05;  // near Mean/Mean, as the driver starts
    double intercept = 0.15;
    scaleTransform(method, nItems, nPoints, nPoints, DriverWork(method, nPoints), View(items.a),
                   View(items.b), View(items.c), View(items.aOld), View(items.bOld),
                   View(items.cOld), View(newPoints.theta), View(oldPoints.theta),
                   View(newPoints.weight), View(oldPoints.weight), slope, intercept, options,
                   &report);
    benchmark::DoNotOptimize(slope);
    benchmark::DoNotOptimize(intercept);
  }
  // Every exp call of a serial fit, the evaluation at the returned point (for its report) included.
  if (options.threads == 1) {
    state.counters["exp_per_fit"] =
        static_cast<double>(ExpCalls() - before) / static_cast<double>(state.iterations());
  }
  state.counters["iterations"] = report.iterations;
}
BENCHMARK(BM_Fit)
    ->ArgNames({"method", "items", "points", "threads"})
    ->Args({stockingGiven, 40, 2000, 1})
    ->Args({stockingSampled, 40, 2000, 1})
    ->Args({haebaraGiven, 40, 2000, 1})
    ->Args({haebaraGrid, 40, 2000, 1})
    ->Args({stockingGiven, 40, 2000, 4})
    ->Args({haebaraGiven, 40, 2000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
