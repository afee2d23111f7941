// Wall-clock time of the diagnostics' refits on a generated 40-item link: the delete-one-item
// jackknife of all four methods and a 16-start check, on 1, 2, 4 and 8 threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "link/diagnostics/Jackknife.h"
#include "link/diagnostics/MultiStart.h"
#include "link/fit/Link.h"

namespace {

constexpr int kItems = 40;

// A fixed pseudo-random sequence in [0, 1), so every run links the same forms.
class Sequence {
 public:
  double Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }

 private:
  std::uint64_t state_ = 20261222;
};

// 40 items whose old-form estimates are the new form's carried by A = 1.1, B = -0.3 plus noise.
qz::LinkInput FortyItems() {
  Sequence random;
  qz::LinkInput input;
  input.inputName = "generated";
  for (int i = 0; i < kItems; ++i) {
    qz::Item item{"G" + std::to_string(i), 0.6 + 1.2 * random.Next(), -2.2 + 4.4 * random.Next(),
                  0.05 + 0.2 * random.Next()};
    qz::Item old = item;
    old.a = item.a / 1.1 + 0.08 * (random.Next() - 0.5);
    old.b = 1.1 * item.b - 0.3 + 0.2 * (random.Next() - 0.5);
    input.newItems.push_back(item);
    input.newCommon.push_back(item);
    input.linkItems.push_back(old);
  }
  return input;
}

void BM_Jackknife40(benchmark::State& state) {
  const qz::LinkInput input = FortyItems();
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(input, settings);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        qz::Jackknife(input, settings, full, static_cast<int>(state.range(0))));
  }
}
BENCHMARK(BM_Jackknife40)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Starts16(benchmark::State& state) {
  const qz::LinkInput input = FortyItems();
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(input, settings);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        qz::CheckStarts(input, settings, full, 16, static_cast<int>(state.range(0))));
  }
}
BENCHMARK(BM_Starts16)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
