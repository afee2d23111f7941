// libFuzzer target: reading a form from arbitrary bytes in every format the readers know (an item
// table, the mirt route's CSV, BILOG-MG, PARSCALE, flexMIRT, IRTPRO and ICL files), as qzlink's
// --new reads it. The first byte picks the format (its low bits), the run's D (bit 3: 1 or 1.7)
// and whether the source D is given as 1 (bit 4; PARSCALE needs one); the rest is the file.
//
// Whatever the bytes, the reading ends and what it hands back holds: it succeeds exactly when no
// error was found; a success holds one item at least, a line for each, and every item within the
// ranges the fits need (a finite and above 0; a dichotomous item's b finite and 0 <= c < 1; a
// polytomous item's steps finite, GRM thresholds increasing); a failure holds no item.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "FuzzInput.h"
#include "link/Names.h"
#include "link/input/FormFile.h"
#include "link/input/InputCheck.h"
#include "link/models/ItemModels.h"

namespace {

using qzfuzz::Require;

void RequireInRange(const qz::Item& item) {
  Require(std::isfinite(item.a) && item.a > 0.0, "a slope out of range was handed back");
  if (!qz::IsPolytomousModel(item.model)) {
    Require(std::isfinite(item.b) && item.c >= 0.0 && item.c < 1.0,
            "a dichotomous item out of range was handed back");
    return;
  }
  Require(!item.steps.empty(), "a polytomous item without steps was handed back");
  for (std::size_t k = 0; k < item.steps.size(); ++k) {
    Require(std::isfinite(item.steps[k]), "a step that is not finite was handed back");
    if (item.model == qz::ItemModel::grm && k > 0) {
      Require(item.steps[k] > item.steps[k - 1], "GRM thresholds that do not increase");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  qz::FormOptions options;
  // Seven formats: the eighth value of the low bits reads a table too.
  const std::size_t count = sizeof qz::kFormFormats / sizeof qz::kFormFormats[0];
  options.format = qz::kFormFormats[(choice & 7u) % count];
  options.runD = (choice & 8u) != 0 ? 1.0 : 1.7;
  if ((choice & 16u) != 0) options.sourceD = 1.0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const qz::FormRead read = qz::ReadFormText(text, "form", options);
  const qz::ItemTable& table = read.table;
  Require(table.ok == !qz::HasError(table.problems), "ok disagrees with the problems");
  Require(table.items.size() == table.lines.size(), "items and lines differ in number");
  if (!table.ok) {
    Require(table.items.empty(), "a failed reading handed back items");
    return 0;
  }
  Require(!table.items.empty(), "a reading succeeded without items");
  for (const qz::Item& item : table.items) RequireInRange(item);
  return 0;
}
