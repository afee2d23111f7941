// libFuzzer target: ReadScalingData on arbitrary bytes.
//
// Any input must give one of the four statuses without a sanitizer report, a leak or a hang, and
// the tables it hands back must keep the shapes the rules give them. The input check of the
// modern layer must find an error exactly when the reader fails, and the same problems when it is
// given the reader's rows instead of scanning them. Everything the reader hands back is released
// here afterwards, so LeakSanitizer also checks that a failing section gives back what it took.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "link/input/InputCheck.h"
#include "link/input/ReadInput.h"
#include "linking/ReadIRTScaleData.h"

namespace {

using qzfuzz::Require;

// An item parameter table of n rows: three column pointers into one block, n apart.
void CheckTable(const ItemParamTable table, std::int32_t n, const char* what) {
  Require(table[0] != nullptr && n >= 1, what);
  Require(table[1] == table[0] + n && table[2] == table[0] + 2 * static_cast<std::size_t>(n), what);
}

// A present distribution of n rows: weights, when there are any, at offset n.
void CheckThetas(const ThetaDistribution thetas, std::int32_t n, std::size_t lines) {
  if (thetas[0] == nullptr) {
    Require(thetas[1] == nullptr, "an absent distribution has weights");
    return;
  }
  Require(n >= 1 && static_cast<std::size_t>(n) <= lines, "distribution row count");
  Require(thetas[1] == nullptr || thetas[1] == thetas[0] + n, "weights column offset");
}

// A name is 1 to 8 characters of no white space, then a terminating zero.
void CheckName(const char name[9]) {
  const std::size_t length = strnlen(name, 9);
  Require(length >= 1 && length <= 8, "item name length");
  for (std::size_t k = 0; k < length; k++) {
    Require(std::strchr(" \t\n\v\f\r", name[k]) == nullptr, "white space in an item name");
  }
}

bool SameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

bool SameProblems(const std::vector<qz::InputProblem>& x, const std::vector<qz::InputProblem>& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i].severity != y[i].severity || x[i].line != y[i].line || x[i].message != y[i].message ||
        x[i].stopsClassicRun != y[i].stopsClassicRun || x[i].classicReads != y[i].classicReads) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qzfuzz::InputFile input;
  std::FILE* stream = input.Open(data, size);
  const std::size_t lines = qzfuzz::CountLines(data, size);

  qzfuzz::ReaderOutputs outputs;
  const std::int16_t status = outputs.Read(stream);
  auto& [nNew, nOld, nThetasNew, nThetasOld, newNames, newItemParam, oldItemParam, newCommonParam,
         newThetas, oldThetas] = outputs;

  Require(status == kReadOk || status == kReadNoHeader || status == kReadMissingSection ||
              status == kReadFailed,
          "status outside 0, 1, 2, -1");
  if (status == kReadNoHeader) {
    Require(newItemParam[0] == nullptr && oldItemParam[0] == nullptr && newThetas[0] == nullptr &&
                oldThetas[0] == nullptr && newNames == nullptr,
            "a file without a header line gave a table");
  }
  if (status == kReadMissingSection) {
    Require(newItemParam[0] == nullptr || oldItemParam[0] == nullptr,
            "status 2 with both item sections");
  }
  if (status != kReadOk) {
    Require(newCommonParam[0] == nullptr, "a common table after a failure");
  }
  if (status == kReadOk) {
    CheckTable(newItemParam, nNew, "new items' table");
    CheckTable(oldItemParam, nOld, "link items' table");
    CheckTable(newCommonParam, nOld, "common table");
    CheckThetas(newThetas, nThetasNew, lines);
    CheckThetas(oldThetas, nThetasOld, lines);
    Require(newNames != nullptr, "new items' names");
    // Every row is a line of the input, and every section has a header line of its own.
    std::size_t rows = static_cast<std::size_t>(nNew) + static_cast<std::size_t>(nOld) + 2;
    if (newThetas[0] != nullptr) rows += static_cast<std::size_t>(nThetasNew) + 1;
    if (oldThetas[0] != nullptr) rows += static_cast<std::size_t>(nThetasOld) + 1;
    Require(rows <= lines, "more rows and headers than the input has lines");
    for (std::int32_t j = 0; j < nNew; j++) CheckName(newNames[j]);
    // Each common row is the a, b, c of one of the new form's rows, bit for bit.
    for (std::int32_t i = 0; i < nOld; i++) {
      bool found = false;
      for (std::int32_t j = 0; j < nNew && !found; j++) {
        found = SameBits(newCommonParam[0][i], newItemParam[0][j]) &&
                SameBits(newCommonParam[1][i], newItemParam[1][j]) &&
                SameBits(newCommonParam[2][i], newItemParam[2][j]);
      }
      Require(found, "a common row that is no new row");
    }
  }

  std::FILE* again = input.Open(data, size);
  const std::vector<qz::InputProblem> problems = qz::CheckLinkInput(again);
  std::fclose(again);
  Require(qz::HasReaderError(problems) == (status != kReadOk),
          "the input check disagrees with the reader");

  // Where the reader succeeds, qzlink's reading checks with the reader's rows instead of scanning
  // them again: it must find the very same problems.
  if (status == kReadOk) {
    std::FILE* third = input.Open(data, size);
    qz::LinkInput read;
    const qz::ReadOutcome outcome = qz::ReadLinkInput(third, "fuzz", read);
    std::fclose(third);
    Require(SameProblems(outcome.problems, problems),
            "the check with the reader's rows differs from the check that scans them");
  }

  return 0;
}
