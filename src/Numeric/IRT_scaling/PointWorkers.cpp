/*
 * Splits one run of point work between the calling thread and long-lived helpers. RunRanges writes
 * the run's fields, sets pending_ and then advances generation_; each helper sees the advance,
 * works through TakeRanges if it has a part, and counts itself off pending_, whose zero lets the
 * caller return. The run's fields are plain variables that rely on this order, so one object
 * serves one run at a time.
 */
#include "Numeric/IRT_scaling/PointWorkers.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

// blocks_ is sized before a helper starts, since helpers index it; if that allocation fails,
// helpers_ stays empty and RunRanges works on the caller alone.
PointWorkers::PointWorkers(std::int32_t threads) {
  const std::int32_t wanted = std::max<std::int32_t>(threads - 1, 0);
  try {
    blocks_ = std::vector<Block>(static_cast<std::size_t>(wanted) + 1);
    helpers_.reserve(static_cast<std::size_t>(wanted));
    for (std::int32_t h = 0; h < wanted; h++) {
      helpers_.emplace_back(&PointWorkers::HelperLoop, this, h);
    }
  } catch (const std::system_error&) {
    // No more threads to be had: run with those started.
  } catch (const std::bad_alloc&) {
  }
}

PointWorkers::~PointWorkers() {
  {
    // Set under the mutex so that a helper between testing its condition and sleeping cannot miss
    // the wake-up.
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

// The product is formed in 64 bits, and rounding down makes neighbouring ranges meet: n = 10 in 4
// parts starts at 0, 2, 5, 7 and ends at 10.
std::int32_t PointWorkers::RangeStart(std::int32_t n, std::int32_t part, std::int32_t parts) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(n) * part / parts);
}

template <typename Ready>
bool PointWorkers::PollFor(const Ready& ready) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::microseconds(kPollMicroseconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

void PointWorkers::RunRanges(std::int32_t n, std::int64_t itemsPerPoint, RangeFunction function,
                             const void* body) {
  const std::int64_t work = static_cast<std::int64_t>(n) * std::max<std::int64_t>(itemsPerPoint, 1);
  const std::int32_t parts =
      ThreadsWorthStarting(static_cast<std::int32_t>(helpers_.size()) + 1, work);
  if (parts == 1) {
    function(body, 0, n);
    return;
  }
  function_ = function;
  body_ = body;
  n_ = n;
  parts_ = parts;
  ranges_ = std::min<std::int32_t>(n, parts * kRangesPerThread);
  for (std::int32_t part = 0; part < parts; part++) {
    // With fewer ranges than threads some blocks are empty: 2 ranges over 4 parts start at 0, 0,
    // 1, 1, so parts 0 and 2 can only take from others.
    blocks_[static_cast<std::size_t>(part)].next.store(RangeStart(ranges_, part, parts));
    blocks_[static_cast<std::size_t>(part)].end = RangeStart(ranges_, part + 1, parts);
  }
  // Every helper acknowledges every run, so none still reads this run's fields when the next one
  // writes them.
  pending_.store(static_cast<std::int32_t>(helpers_.size()));
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1);
  }
  wake_.notify_all();
  TakeRanges(0);
  if (PollFor([this] { return pending_.load() == 0; })) return;
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return pending_.load() == 0; });
}

void PointWorkers::HelperLoop(std::int32_t helper) {
  const std::int32_t part = helper + 1;  // part 0 is the caller's
  std::uint64_t seen = 0;
  for (;;) {
    const auto moved = [&] { return stopping_.load() || generation_.load() != seen; };
    if (!PollFor(moved)) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, moved);
    }
    if (stopping_.load()) return;
    seen = generation_.load();
    if (part < parts_) TakeRanges(part);
    // The last helper takes the mutex before notifying, so the caller is either already waiting or
    // will read zero.
    if (pending_.fetch_sub(1) == 1) {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
  }
}

void PointWorkers::TakeRanges(std::int32_t part) {
  for (std::int32_t step = 0; step < parts_; step++) {
    Block& block = blocks_[static_cast<std::size_t>((part + step) % parts_)];
    // fetch_add hands each range to one thread; next may run past end, and stays there until the
    // next run resets it.
    for (std::int32_t range = block.next.fetch_add(1); range < block.end;
         range = block.next.fetch_add(1)) {
      function_(body_, RangeStart(n_, range, ranges_), RangeStart(n_, range + 1, ranges_));
    }
  }
}

std::int32_t ThreadsWorthStarting(std::int32_t threads, std::int64_t itemPoints) {
  // For 40000 item·points, 40000 / 16384 gives 2, so 8 requested threads become 2.
  const std::int64_t worth = std::max<std::int64_t>(itemPoints / kMinItemPointsPerThread, 1);
  return static_cast<std::int32_t>(std::min<std::int64_t>(std::max(threads, 1), worth));
}

std::unique_ptr<PointWorkers> MakePointWorkers(std::int32_t threads, std::int64_t itemPoints) {
  const std::int32_t worth = ThreadsWorthStarting(threads, itemPoints);
  if (worth <= 1) return nullptr;
  std::unique_ptr<PointWorkers> workers(new (std::nothrow) PointWorkers(worth));
  return workers;
}

PointWorkers* FitWorkers(PointWorkers* shared, std::int32_t threads, std::int64_t itemPoints,
                         std::unique_ptr<PointWorkers>& own) {
  // own stays untouched here; otherwise the returned pointer borrows from own, which must outlive
  // its use.
  if (shared != nullptr) return shared;
  own = MakePointWorkers(threads, itemPoints);
  return own.get();
}
