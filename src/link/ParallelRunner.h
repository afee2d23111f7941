// A small deterministic parallel runner for independent refits: task i writes only result i, so
// the results are the same to the last bit for every number of threads and for a serial run. It
// also counts finished tasks for a progress display that the caller decides to show or not.
//
// Index base: tasks are numbered 0 .. count - 1.
// Module state: none.
#ifndef QZ_LINK_PARALLELRUNNER_H
#define QZ_LINK_PARALLELRUNNER_H

#include <cstddef>
#include <functional>

namespace qz {

// Told after each finished task how many of `total` have finished; called from the worker
// threads, one call at a time, with `finished` rising by one each call. A total of 0 means the
// number of steps is not known ahead.
using ProgressCallback = std::function<void(std::size_t finished, std::size_t total)>;

// The machine's hardware threads (at least 1).
int HardwareThreads();

// Runs task(0) .. task(count - 1) on min(jobs, count) threads (jobs < 1 counts as 1); each task
// must touch only its own result. `progress` may be empty. The first exception a task throws, by
// task index, is rethrown after every thread has finished.
void RunIndexed(std::size_t count, int jobs, const std::function<void(std::size_t)>& task,
                const ProgressCallback& progress = {});

}  // namespace qz

#endif  // QZ_LINK_PARALLELRUNNER_H
