// The runner: every task once, results by index, progress counting, exceptions, thread counts.
#include "link/ParallelRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace {

TEST(RunIndexed, RunsEveryTaskOnceForAnyThreadCount) {
  // Zero and negative counts must still run everything, and 64 exceeds the 37 tasks.
  for (int jobs : {-3, 0, 1, 2, 3, 8, 64}) {
    std::vector<int> runs(37, 0);
    // Each task touches only its own element, so no lock is needed, and a repeated task would
    // leave 2.
    qz::RunIndexed(runs.size(), jobs, [&](std::size_t i) { runs[i] += 1; });
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], 1) << "jobs " << jobs;
  }
}

TEST(RunIndexed, CountsProgressUpToTheTotal) {
  std::vector<std::size_t> seen;
  std::size_t totalSeen = 0;
  qz::RunIndexed(
      12, 4, [](std::size_t) {},
      [&](std::size_t finished, std::size_t total) {
        // The vector has no lock, so this relies on progress calls never overlapping; the check
        // below also needs them in rising order.
        seen.push_back(finished);
        totalSeen = total;
      });
  ASSERT_EQ(seen.size(), 12u);
  for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k], k + 1);
  EXPECT_EQ(totalSeen, 12u);
}

TEST(RunIndexed, NoTasksCallsNothing) {
  bool called = false;
  qz::RunIndexed(0, 4, [&](std::size_t) { called = true; },
                 [&](std::size_t, std::size_t) { called = true; });
  EXPECT_FALSE(called);
}

TEST(RunIndexed, RethrowsTheLowestFailingTaskAfterAllRan) {
  std::vector<int> runs(20, 0);
  try {
    qz::RunIndexed(runs.size(), 4, [&](std::size_t i) {
      // Recorded before the throw, so the last loop also counts the two failing tasks.
      runs[i] = 1;
      // Task 13 may fail first in time, yet task 7's exception must be the one rethrown.
      if (i == 13 || i == 7) throw std::runtime_error("task " + std::to_string(i));
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "task 7");
  }
  for (int run : runs) EXPECT_EQ(run, 1);
}

TEST(RunIndexed, ResultsAreTheSameBitsForEveryThreadCount) {
  auto compute = [](int jobs) {
    std::vector<double> out(50);
    qz::RunIndexed(out.size(), jobs, [&](std::size_t i) {
      double sum = 0.0;
      // The summation order is fixed within a task, so rounding cannot depend on the number of
      // threads.
      for (int k = 1; k <= 2000; ++k) sum += std::sin(static_cast<double>(i * k)) / k;
      out[i] = sum;
    });
    return out;
  };
  const std::vector<double> serial = compute(1);
  for (int jobs : {2, 8}) EXPECT_EQ(compute(jobs), serial) << jobs;
}

}  // namespace
