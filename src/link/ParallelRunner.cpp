// Worker threads take the next task index from a shared counter; results live at the task's index,
// so the order in which threads finish never shows in them.
#include "link/ParallelRunner.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qz {

int HardwareThreads() {
  const unsigned threads = std::thread::hardware_concurrency();
  return threads == 0 ? 1 : static_cast<int>(threads);
}

void RunIndexed(std::size_t count, int jobs, const std::function<void(std::size_t)>& task,
                const ProgressCallback& progress) {
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  std::mutex progressMutex;
  std::size_t finished = 0;  // guarded by progressMutex
  auto work = [&]() {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        task(i);
        std::lock_guard<std::mutex> lock(progressMutex);
        ++finished;
        if (progress) progress(finished, count);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  const std::size_t threads =
      std::min<std::size_t>(count, static_cast<std::size_t>(std::max(jobs, 1)));
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the tasks
    }
  }
  work();  // the calling thread is one of the workers
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace qz
