// libFuzzer target: the whole linking job on arbitrary bytes, as the program runs it: read the
// input, compute the four coefficient pairs, write the 20-line report (here into memory).
//
// A fatal numeric end (a minimisation that does not converge, a line search that breaks down)
// ends the program by design. Here the fatal handler of nrutil throws NumericFatal instead of
// ending the process, and the job catches it: that end is expected, a crash is not. The fits own
// their storage, so unwinding must give back everything they took: the target watches, through
// the sanitizer allocator's hooks, the blocks taken while CalculateScalings runs, and none may be
// left after it returns or unwinds.
//
// The divisor is N - 1 for inputs of odd length and N for the others, so both are exercised
// without giving the bytes any meaning but the input file's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "Numeric/IRT_scaling/StockingLoss.h"
#include "Numeric/IRT_scaling/scaleTransform.h"
#include "Numeric/IRT_scaling/symetricInt.h"
#include "Numeric/num_recipes/nrutil.h"
#include "linking/ReadIRTScaleData.h"
#include "linking/irtscale.h"

// The report writers are private to the driver's module: compile it into this target, with its
// entry point renamed so that libFuzzer's own main is the program's.
#define main qzDriverMain
#include "Unix/MainScaleUnix.cpp"
#undef main

// From the sanitizer allocator, when there is one.
extern "C" __attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, std::size_t), void (*freeHook)(const volatile void*));

namespace {

using qzfuzz::Require;

// Thrown by the fatal handler in place of nrerror's report and the end of the process.
struct NumericFatal {};

// --- blocks taken while CalculateScalings runs -------------------------------------------------

constexpr int kMaxWatched = 256;
const volatile void* watched[kMaxWatched];
int nWatched = 0;
bool overflowed = false;
// Only the fuzzing thread's requests count; libFuzzer's own threads are not watched.
thread_local bool recording = false;
thread_local bool watchingFrees = false;

void OnMalloc(const volatile void* ptr, std::size_t /*size*/) {
  if (!recording || ptr == nullptr) return;
  if (nWatched == kMaxWatched) {
    overflowed = true;
    return;
  }
  watched[nWatched++] = ptr;
}

void OnFree(const volatile void* ptr) {
  if (!watchingFrees) return;
  for (int i = 0; i < nWatched; i++) {
    if (watched[i] == ptr) {
      watched[i] = watched[--nWatched];
      return;
    }
  }
}

[[noreturn]] void ThrowNumericFatal(const char* /*message*/) {
  recording = false;  // the exception object is not one of the job's blocks
  throw NumericFatal{};
}

void StartWatching() {
  nWatched = 0;
  overflowed = false;
  recording = true;
  watchingFrees = true;
}

void StopWatching() {
  recording = false;
  watchingFrees = false;
}

// --- the not-finite refusal ------------------------------------------------------------------

// Runs the slots' fits as CalculateScalings does, from the Mean/Mean start: true when one of them
// is refused because its criterion or gradient is not finite at its result.
bool AFitIsNotFinite(const qzfuzz::ReaderOutputs& t, double startSlope, double startIntercept) {
  const AbilityLayout layout{t.newThetas[0] != nullptr, t.newThetas[1] != nullptr, t.nThetasNew,
                             t.oldThetas[0] != nullptr, t.oldThetas[1] != nullptr, t.nThetasOld};
  const ClassicSlots slots = ClassicSlotDecisions(layout);
  const auto refused = [&](const SlotDecision& slot, const double* newPoints,
                           const double* newWeights, const double* oldWeights) {
    if (slot.plan != SlotPlan::run) return false;
    double slope = startSlope;
    double intercept = startIntercept;
    return scaleTransform(slot.method, t.nOld, t.nThetasNew, t.nThetasOld, slot.nWork,
                          OneBasedArray{t.newCommonParam[0]}, OneBasedArray{t.newCommonParam[1]},
                          OneBasedArray{t.newCommonParam[2]}, OneBasedArray{t.oldItemParam[0]},
                          OneBasedArray{t.oldItemParam[1]}, OneBasedArray{t.oldItemParam[2]},
                          OneBasedArray{newPoints}, OneBasedArray{t.oldThetas[0]},
                          OneBasedArray{newWeights}, OneBasedArray{oldWeights}, slope,
                          intercept) == kTransformNotFinite;
  };
  const bool given = slots.haebara.method == haebaraGiven;
  return refused(slots.stockingLord, nullptr, nullptr, t.oldThetas[1]) ||
         refused(slots.haebara, t.newThetas[0], given ? t.newThetas[1] : nullptr,
                 given ? t.oldThetas[1] : nullptr);
}

// --- the report --------------------------------------------------------------------------------

void WriteReportToMemory(std::int32_t nOld, std::int32_t useNm1,
                         const ItemParamTable newCommonParam, const ItemParamTable oldItemParam,
                         const double slopes[4], const double intercepts[4]) {
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* logFile = open_memstream(&text, &length);
  Require(logFile != nullptr, "open_memstream");
  std::fprintf(logFile, "QZ 1.1\nInput file: %s\n\n", "fuzz-input.txt");
  WriteResults(logFile, nOld, useNm1, newCommonParam, oldItemParam, slopes, intercepts);
  const bool flushed = std::fflush(logFile) == 0 && std::ferror(logFile) == 0;
  Require(std::fclose(logFile) == 0 && flushed, "the report could not be written to memory");
  std::size_t lines = 0;
  for (std::size_t i = 0; i < length; i++) lines += text[i] == '\n' ? 1 : 0;
  Require(lines == 20 && length > 0 && text[length - 1] == '\n', "a report of other than 20 lines");
  Require(std::strncmp(text, "QZ 1.1\n", 7) == 0, "report header");
  std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  setNumericFatalHandler(ThrowNumericFatal);
  // The criteria's per-thread states are made at their first use, and the runtime keeps a record
  // of their destructors for the thread's end: made here, before any run is watched, that record
  // is not counted as storage a fit kept.
  const double start[3] = {0.0, 0.0, 1.0};
  funcLossSL_C(start);
  symetricInt(start);
  // The fuzz build has the sanitizers; without them nothing checks leaks and nothing is watched.
  if (__sanitizer_install_malloc_and_free_hooks != nullptr) {
    Require(__sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0,
            "the allocator's hooks could not be installed");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qzfuzz::InputFile input;
  std::FILE* stream = input.Open(data, size);

  qzfuzz::ReaderOutputs outputs;
  const std::int16_t readStatus = outputs.Read(stream);
  auto& [nNew, nOld, nThetasNew, nThetasOld, newNames, newItemParam, oldItemParam, newCommonParam,
         newThetas, oldThetas] = outputs;

  if (readStatus == kReadOk) {
    const std::int32_t useNm1 = size % 2 == 1 ? 1 : 0;
    double slopes[4] = {-1, -1, -1, -1};
    double intercepts[4] = {-1, -1, -1, -1};
    std::int16_t status = -2;
    bool fatal = false;
    StartWatching();
    try {
      status = CalculateScalings(nOld, nThetasNew, nThetasOld, newCommonParam, oldItemParam,
                                 newThetas, oldThetas, useNm1, slopes, intercepts);
    } catch (const NumericFatal&) {
      fatal = true;
    }
    StopWatching();
    Require(!overflowed, "more blocks live during CalculateScalings than watched");
    Require(nWatched == 0, fatal
                               ? "a fatal end left storage of the fits taken"
                               : "CalculateScalings returned with storage of its own still taken");
    if (!fatal) {
      // With the reader's tables in hand, the only failures left are two weighted distributions
      // of different lengths and a fit that is not finite at its result; a missing distribution
      // leaves its slots at 0.
      const bool bothWeighted = newThetas[1] != nullptr && oldThetas[1] != nullptr;
      Require(status == 0 || (status == -1 && bothWeighted && nThetasNew != nThetasOld) ||
                  (status == -1 &&
                   AFitIsNotFinite(outputs, slopes[kSlotMeanMean], intercepts[kSlotMeanMean])),
              "CalculateScalings failed on readable input");
      if (status == 0) {
        if (oldThetas[0] == nullptr) {
          Require(slopes[0] == 0.0 && intercepts[0] == 0.0, "Stocking-Lord slot without points");
        }
        if (oldThetas[0] == nullptr || newThetas[0] == nullptr) {
          Require(slopes[1] == 0.0 && intercepts[1] == 0.0, "Haebara slot without points");
        }
        WriteReportToMemory(nOld, useNm1, newCommonParam, oldItemParam, slopes, intercepts);
      }
    }
  }

  return 0;
}
