// Shared by the fuzz targets: hands the fuzzer's bytes to the reader as a real file stream, as the
// program's driver does with fopen(name, "r") on a regular file.
#ifndef QZ_TESTS_FUZZ_FUZZINPUT_H
#define QZ_TESTS_FUZZ_FUZZINPUT_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "linking/ReadIRTScaleData.h"

// From the sanitizer runtime, when there is one: prints "SUMMARY: <text>" on the sanitizers' own
// report stream, which libFuzzer keeps open even when -close_fd_mask silences the target.
extern "C" __attribute__((weak)) void __sanitizer_report_error_summary(const char* text);

namespace qzfuzz {

// Every output of one ReadScalingData call over a single stream. The caller owns whatever the
// reader hands back, also after a failure, so everything is released on destruction. The counts
// start at -7 so that one the reader should have set and did not shows.
struct ReaderOutputs {
  std::int32_t nNew = -7, nOld = -7, nThetasNew = -7, nThetasOld = -7;
  ItemName* newNames = nullptr;
  ItemParamTable newItemParam = {}, oldItemParam = {}, newCommonParam = {};
  ThetaDistribution newThetas = {}, oldThetas = {};

  ReaderOutputs() = default;
  ReaderOutputs(const ReaderOutputs&) = delete;
  ReaderOutputs& operator=(const ReaderOutputs&) = delete;
  ~ReaderOutputs() {
    ReleaseScalingData(newNames, newItemParam, oldItemParam, newCommonParam, newThetas, oldThetas);
  }

  // Reads the stream and closes it; returns the reader's status.
  std::int16_t Read(std::FILE* stream) {
    const std::int16_t status =
        ReadScalingData(1, &stream, nNew, nOld, nThetasNew, nThetasOld, newNames, newItemParam,
                        oldItemParam, newCommonParam, newThetas, oldThetas);
    std::fclose(stream);
    return status;
  }
};

// An in-memory file, rewritten for every input and opened afresh through its /proc path, so the
// reader gets a seekable stdio stream with the C library's own buffering.
class InputFile {
 public:
  InputFile() {
    fd_ = memfd_create("qz-fuzz-input", 0);
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~InputFile() { close(fd_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Replaces the contents with data and opens the file for reading; the caller closes the stream.
  std::FILE* Open(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    std::FILE* stream = std::fopen(path_.c_str(), "r");
    if (stream == nullptr) std::abort();
    return stream;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// Number of lines in data as the reader counts them: every line feed ends one, and a last piece
// without one is a line too.
inline std::size_t CountLines(const std::uint8_t* data, std::size_t size) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < size; i++) lines += data[i] == '\n' ? 1 : 0;
  if (size > 0 && data[size - 1] != '\n') lines++;
  return lines;
}

// Ends the run as a finding when an invariant does not hold.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  const std::string text = std::string("fuzz invariant broken: ") + what;
  std::fprintf(stderr, "%s\n", text.c_str());
  if (__sanitizer_report_error_summary != nullptr) __sanitizer_report_error_summary(text.c_str());
  std::abort();
}

}  // namespace qzfuzz

#endif  // QZ_TESTS_FUZZ_FUZZINPUT_H
