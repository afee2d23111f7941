// The helper threads of the criteria: every run covers each point exactly once in contiguous
// ranges, whatever the thread count, the work and however many runs follow each other; work too
// small to share stays on the calling thread.
#include "Numeric/IRT_scaling/PointWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Item·points per point that make every thread worth starting.
constexpr std::int64_t kHeavy = kMinItemPointsPerThread;

// Runs one pass over [0, n) and counts the visits of each point.
std::vector<int> VisitCounts(PointWorkers* workers, std::int32_t n, std::int64_t itemsPerPoint) {
  std::vector<std::atomic<int>> visits(static_cast<std::size_t>(n));
  std::atomic<bool> badRange{false};
  ForPointRanges(workers, n, itemsPerPoint, [&](std::int32_t begin, std::int32_t end) {
    if (begin < 0 || begin > end || end > n) badRange = true;
    for (std::int32_t k = begin; k < end; k++) visits[static_cast<std::size_t>(k)]++;
  });
  EXPECT_FALSE(badRange) << "n " << n;
  std::vector<int> counts;
  for (const std::atomic<int>& v : visits) counts.push_back(v.load());
  return counts;
}

TEST(PointWorkers, EveryPointOnceForEveryThreadCountAndSize) {
  for (std::int32_t threads : {1, 2, 3, 8}) {
    const std::unique_ptr<PointWorkers> workers = MakePointWorkers(threads, 8 * kHeavy);
    EXPECT_EQ(workers == nullptr, threads == 1);
    // Sizes below, at and far above one range per thread; runs back to back on the same helpers.
    for (std::int32_t n : {0, 1, 2, 7, 8 * kRangesPerThread + 3, 1000, 100003}) {
      for (int run = 0; run < 3; run++) {
        const std::vector<int> counts = VisitCounts(workers.get(), n, kHeavy);
        EXPECT_EQ(counts, std::vector<int>(static_cast<std::size_t>(n), 1))
            << "threads " << threads << " n " << n << " run " << run;
      }
    }
  }
}

TEST(PointWorkers, SmallWorkStaysOnTheCallingThread) {
  const std::unique_ptr<PointWorkers> workers = MakePointWorkers(8, 8 * kHeavy);
  ASSERT_NE(workers, nullptr);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> elsewhere{false};
  std::atomic<int> calls{0};
  // 1,000 points of 10 items: less than one thread's worth.
  workers->Run(1000, 10, [&](std::int32_t begin, std::int32_t end) {
    calls++;
    if (std::this_thread::get_id() != caller) elsewhere = true;
    EXPECT_EQ(begin, 0);
    EXPECT_EQ(end, 1000);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(elsewhere);
}

TEST(PointWorkers, LargeWorkIsShared) {
  const std::unique_ptr<PointWorkers> workers = MakePointWorkers(4, 4 * kHeavy);
  ASSERT_NE(workers, nullptr);
  std::atomic<int> calls{0};
  workers->Run(4000, kHeavy, [&](std::int32_t, std::int32_t) { calls++; });
  EXPECT_EQ(calls, 4 * kRangesPerThread) << "the points in a few ranges per thread";
}

TEST(PointWorkers, NoMoreThreadsThanTheLargestRunIsWorth) {
  EXPECT_EQ(ThreadsWorthStarting(8, 0), 1);
  EXPECT_EQ(ThreadsWorthStarting(8, kHeavy - 1), 1);
  EXPECT_EQ(ThreadsWorthStarting(8, 3 * kHeavy), 3);
  EXPECT_EQ(ThreadsWorthStarting(8, 100 * kHeavy), 8);
  EXPECT_EQ(ThreadsWorthStarting(0, 100 * kHeavy), 1);
  EXPECT_EQ(MakePointWorkers(15, 41 * 10), nullptr) << "a small fit starts no thread";
  EXPECT_NE(MakePointWorkers(2, 2 * kHeavy), nullptr);
}

}  // namespace
