// Cost of the mixed-format criteria and fits on the job users compare with: 40 common items (20
// 3PL, 10 GRM, 10 GPCM with 3 to 5 categories) and 2,000 weighted points on each scale. Each
// criterion-and-gradient evaluation reports its time and exp calls per item·column·point (a column
// is a dichotomous item or one category of a polytomous one, so the 40 items have 100; a scale's
// points count once per scale used); the fits report their minimiser iterations and Newton steps;
// the whole four-method link (pooled moments, Mean/Mean, Mean/Sigma, Stocking-Lord and Haebara from
// the Mean/Mean start) is timed as one run. Serial runs count the exp calls (ExpCount.h); runs on
// helper threads report their wall-clock time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "ExpCount.h"
#include "Numeric/IRT_scaling/PointWorkers.h"
#include "link/fit/MixedCriteria.h"
#include "link/fit/MixedFit.h"
#include "link/fit/PooledMoments.h"
#include "link/models/ItemModels.h"

namespace {

constexpr std::uint32_t kSeed = 20261225;
constexpr int kPoints = 2000;
// Two trial points near the forms' transformation, visited in turn so that no evaluation is the
// kept one of the evaluation before.
constexpr double kTrialSlopes[2] = {1.08, 1.081};
constexpr double kTrialIntercepts[2] = {0.17, 0.169};

// The 40 items on the new form and their old-form estimates: carried by A = 1.1, B = 0.2 with
// estimation noise in every a and b-type value.
struct MixedJob {
  MixedJob() {
    std::mt19937 rng(kSeed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> weight(0.2, 1.0);
    for (int i = 0; i < 40; ++i) {
      const double a = std::exp(0.3 * normal(rng));
      qz::Item item{"I", a, normal(rng), 0.1 + 0.15 * weight(rng), qz::ItemModel::threePL};
      if (i >= 20) {
        const int k = 3 + i % 3;
        item.model = i < 30 ? qz::ItemModel::grm : qz::ItemModel::gpcm;
        item.b = item.c = 0.0;
        for (int j = 1; j < k; ++j) item.steps.push_back(-1.5 + 3.0 * j / k + 0.2 * normal(rng));
      }
      qz::Item old = item;
      old.a = item.a / 1.1 * (1.0 + 0.05 * normal(rng));
      old.b = item.steps.empty() ? 1.1 * item.b + 0.2 + 0.08 * normal(rng) : 0.0;
      for (double& step : old.steps) step = 1.1 * step + 0.2 + 0.08 * normal(rng);
      newCommon.push_back(item);
      oldCommon.push_back(old);
    }
    newList = newCommon;
    oldList = oldCommon;
    for (const double mean : {0.2, 0.0}) {
      std::normal_distribution<double> ability(mean, 1.0);
      std::vector<double> points, weights;
      for (int k = 0; k < kPoints; ++k) {
        points.push_back(ability(rng));
        weights.push_back(weight(rng));
      }
      (mean == 0.0 ? newScale : oldScale) = {points, weights};
    }
  }

  qz::MixedProblem Problem(qz::Direction direction) const {
    qz::MixedProblem problem;
    problem.newCommon = &newCommon;
    problem.oldCommon = &oldCommon;
    problem.oldScale = oldScale;
    problem.newScale = newScale;
    problem.direction = direction;
    problem.perScaleWeights = true;
    return problem;
  }

  // Item·column·points of one evaluation in `direction`.
  double ColumnPoints(qz::Direction direction) const {
    double columns = 0.0;
    for (const qz::Item& item : newCommon) columns += qz::HaebaraColumns(item);
    return columns * kPoints * (direction == qz::Direction::symmetric ? 2.0 : 1.0);
  }

  std::vector<qz::Item> newCommon, oldCommon;
  qz::ItemList newList, oldList;  // the same items as a link input holds them
  qz::PointSet oldScale, newScale;
};

const MixedJob& Job() {
  static const MixedJob job;
  return job;
}

qz::Method MethodOf(const benchmark::State& state) {
  return static_cast<qz::Method>(state.range(0));
}
qz::Direction DirectionOf(const benchmark::State& state) {
  return static_cast<qz::Direction>(state.range(1));
}
std::int32_t ThreadsOf(const benchmark::State& state) {
  return static_cast<std::int32_t>(state.range(2));
}

// Time and exp calls per item·column·point over the run; exps only for a serial run.
void ReportPerColumnPoint(benchmark::State& state, double perIteration, std::uint64_t expCalls) {
  const double columnPoints = perIteration * static_cast<double>(state.iterations());
  state.counters["time_per_item_column_point"] =
      benchmark::Counter(columnPoints, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (ThreadsOf(state) == 1) {
    state.counters["exp_per_item_column_point"] = static_cast<double>(expCalls) / columnPoints;
  }
}

void BM_MixedEvaluation(benchmark::State& state) {
  const qz::MixedProblem problem = Job().Problem(DirectionOf(state));
  qz::MixedEvaluator evaluator(MethodOf(state), problem, {ThreadsOf(state), nullptr});
  int trial = 0;
  const std::uint64_t before = ExpCalls();
  for (auto _ : state) {
    double gB = 0.0, gA = 0.0;
    benchmark::DoNotOptimize(
        evaluator.Evaluate(kTrialSlopes[trial], kTrialIntercepts[trial], &gB, &gA));
    benchmark::DoNotOptimize(gA);
    trial = 1 - trial;
  }
  ReportPerColumnPoint(state, Job().ColumnPoints(DirectionOf(state)), ExpCalls() - before);
}

// The Mean/Mean start of the job.
qz::LinearCoefficients Start() {
  return qz::PooledMeanMean(qz::PooledMoments(Job().newList, false),
                            qz::PooledMoments(Job().oldList, false));
}

void BM_MixedFit(benchmark::State& state) {
  const qz::MixedProblem problem = Job().Problem(DirectionOf(state));
  const qz::LinearCoefficients start = Start();
  qz::MixedFitResult fit;
  const std::uint64_t before = ExpCalls();
  for (auto _ : state) {
    fit = qz::FitMixed(MethodOf(state), problem, start.slope, start.intercept,
                       {ThreadsOf(state), nullptr});
    benchmark::DoNotOptimize(fit.slope);
  }
  if (fit.status != qz::MixedFitStatus::ok) state.SkipWithError(fit.reason.c_str());
  state.counters["iterations"] = fit.iterations;
  state.counters["newton_steps"] = fit.polishSteps;
  if (ThreadsOf(state) == 1) {
    state.counters["exp_calls"] =
        static_cast<double>(ExpCalls() - before) / static_cast<double>(state.iterations());
  }
}

// The four methods of one link: the moments, then both fits from Mean/Mean on one set of helpers
// started for the link (none on 1 thread).
void BM_MixedLink(benchmark::State& state) {
  const qz::MixedProblem problem = Job().Problem(DirectionOf(state));
  const std::int64_t columnPoints =
      static_cast<std::int64_t>(Job().ColumnPoints(DirectionOf(state)));
  for (auto _ : state) {
    const qz::Moments newForm = qz::PooledMoments(Job().newList, false);
    const qz::Moments oldForm = qz::PooledMoments(Job().oldList, false);
    const qz::LinearCoefficients meanMean = qz::PooledMeanMean(newForm, oldForm);
    benchmark::DoNotOptimize(qz::PooledMeanSigma(newForm, oldForm));
    const std::unique_ptr<PointWorkers> workers = MakePointWorkers(ThreadsOf(state), columnPoints);
    for (const qz::Method method : {qz::Method::stockingLord, qz::Method::haebara}) {
      const qz::MixedFitResult fit =
          qz::FitMixed(method, problem, meanMean.slope, meanMean.intercept, {1, workers.get()});
      if (fit.status != qz::MixedFitStatus::ok) state.SkipWithError(fit.reason.c_str());
      benchmark::DoNotOptimize(fit.slope);
    }
  }
}

void BM_PooledMoments(benchmark::State& state) {
  for (auto _ : state) {
    const qz::Moments newForm = qz::PooledMoments(Job().newList, state.range(0) != 0);
    const qz::Moments oldForm = qz::PooledMoments(Job().oldList, state.range(0) != 0);
    benchmark::DoNotOptimize(qz::PooledMeanSigma(newForm, oldForm));
  }
}

constexpr int kStocking = static_cast<int>(qz::Method::stockingLord);
constexpr int kHaebara = static_cast<int>(qz::Method::haebara);
constexpr int kOld = static_cast<int>(qz::Direction::oldScale);
constexpr int kSymmetric = static_cast<int>(qz::Direction::symmetric);

// Both methods, the old-scale and the symmetric criterion, on 1 and 4 threads.
void MethodGrid(benchmark::internal::Benchmark* b) {
  for (const int threads : {1, 4}) {
    for (const int method : {kStocking, kHaebara}) {
      for (const int direction : {kOld, kSymmetric}) b->Args({method, direction, threads});
    }
  }
  b->ArgNames({"method", "direction", "threads"})->UseRealTime();
}

void LinkGrid(benchmark::internal::Benchmark* b) {
  for (const int threads : {1, 4}) {
    for (const int direction : {kOld, kSymmetric}) b->Args({0, direction, threads});
  }
  b->ArgNames({"unused", "direction", "threads"})->UseRealTime();
}

BENCHMARK(BM_MixedEvaluation)->Apply(MethodGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixedFit)->Apply(MethodGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedLink)->Apply(LinkGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PooledMoments)->ArgName("sd_nm1")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
