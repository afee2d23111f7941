// Helper threads that share one evaluation's per-point work: the points [0, n) are cut into
// contiguous ranges, a few per thread. Each thread owns a block of neighbouring ranges and takes
// its own first, so that run after run it meets the same points, whose per-point storage its
// cache still holds; a thread that is done takes what is left of the others' blocks (so a thread
// the system runs late takes fewer). Each range's results go to per-point storage, which the
// caller then adds up in point order, so the sums and their bits do not depend on the number of
// threads or on who took which range.
//
// Index base: points are zero-based.
// Module state: none; each PointWorkers owns its threads, which wait between runs and are joined
// when it is destroyed.
#ifndef QZ_NUMERIC_IRT_SCALING_POINTWORKERS_H
#define QZ_NUMERIC_IRT_SCALING_POINTWORKERS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Below this many item·points per thread a run uses fewer threads: handing out a range costs a few
// microseconds, this much work about a hundred.
constexpr std::int64_t kMinItemPointsPerThread = 16384;
// How long a thread that waits for a run or for its helpers polls before it sleeps: a minimiser
// evaluates again within microseconds, and a sleeping thread takes far longer to wake.
constexpr std::int64_t kPollMicroseconds = 200;
// Ranges per thread of a run: enough that the threads finish together when one starts late.
constexpr std::int32_t kRangesPerThread = 8;

class PointWorkers {
 public:
  // Starts threads - 1 helpers (none for threads <= 1); as many as the system allows.
  explicit PointWorkers(std::int32_t threads);
  ~PointWorkers();
  PointWorkers(const PointWorkers&) = delete;
  PointWorkers& operator=(const PointWorkers&) = delete;

  // Calls body(begin, end) over ranges covering [0, n), on as many threads as the work
  // (n * itemsPerPoint item·points) is worth, and returns when every range is done. The body must
  // not throw.
  template <typename Body>
  void Run(std::int32_t n, std::int64_t itemsPerPoint, const Body& body) {
    RunRanges(n, itemsPerPoint, &Trampoline<Body>, &body);
  }

 private:
  using RangeFunction = void (*)(const void* body, std::int32_t begin, std::int32_t end);
  template <typename Body>
  static void Trampoline(const void* body, std::int32_t begin, std::int32_t end) {
    (*static_cast<const Body*>(body))(begin, end);
  }

  void RunRanges(std::int32_t n, std::int64_t itemsPerPoint, RangeFunction function,
                 const void* body);
  void HelperLoop(std::int32_t helper);
  // Start of range `part` of `parts` over [0, n).
  static std::int32_t RangeStart(std::int32_t n, std::int32_t part, std::int32_t parts);
  // Runs the current run's ranges, part `part`'s own block first, until none is left to take.
  void TakeRanges(std::int32_t part);

  // Polls `ready` for up to kPollMicroseconds, yielding between polls; true once it holds.
  template <typename Ready>
  static bool PollFor(const Ready& ready);

  std::vector<std::thread> helpers_;
  std::mutex mutex_;  // guards the sleeps on wake_ and done_ against lost wake-ups
  std::condition_variable wake_;
  std::condition_variable done_;
  std::atomic<std::uint64_t> generation_{0};  // counts runs, so a helper sees each one once
  std::atomic<bool> stopping_{false};
  std::atomic<std::int32_t> pending_{0};  // helpers that have not yet finished the current run
  // The current run, written before generation_ moves on and read after a helper sees it move.
  RangeFunction function_ = nullptr;
  const void* body_ = nullptr;
  std::int32_t n_ = 0;
  std::int32_t parts_ = 1;   // threads taking part: the caller and helpers 0 .. parts_ - 2
  std::int32_t ranges_ = 1;  // ranges of [0, n_)
  // One block of ranges per thread, each on its own cache line so that taking a range from one
  // block does not slow the threads taking from the others.
  struct alignas(64) Block {
    std::atomic<std::int32_t> next{0};  // the block's next range to take
    std::int32_t end = 0;               // one past the block's last range
  };
  std::vector<Block> blocks_;  // one per thread: the caller's, then helper h's at h + 1
};

// Threads worth starting for runs of at most `itemPoints` item·points: `threads`, but no more than
// one per kMinItemPointsPerThread, and at least 1.
std::int32_t ThreadsWorthStarting(std::int32_t threads, std::int64_t itemPoints);

// Helpers for the threads worth starting for runs of at most `itemPoints` item·points (none when
// that is 1, or when none can be had): the owner runs serially without them.
std::unique_ptr<PointWorkers> MakePointWorkers(std::int32_t threads, std::int64_t itemPoints);

// The helpers a fit with runs of at most `itemPoints` item·points runs on: `shared` when its
// caller keeps some across fits, else its own for `threads` threads, kept in `own` (null: serial).
PointWorkers* FitWorkers(PointWorkers* shared, std::int32_t threads, std::int64_t itemPoints,
                         std::unique_ptr<PointWorkers>& own);

// Runs body(begin, end) over [0, n) on `workers`, or on the calling thread alone when null.
template <typename Body>
void ForPointRanges(PointWorkers* workers, std::int32_t n, std::int64_t itemsPerPoint,
                    const Body& body) {
  if (workers == nullptr) {
    body(0, n);
  } else {
    workers->Run(n, itemsPerPoint, body);
  }
}

#endif  // QZ_NUMERIC_IRT_SCALING_POINTWORKERS_H
