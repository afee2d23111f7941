// Item tables of mixed-format forms for the command's tests: the items as a table with every
// digit, and the twelve mixed items (MixedFixtures.h) on two forms exactly related by kA, kB but
// for the thresholds of one graded-response item, shifted by 1.0 on the old form.
#ifndef QZ_TESTS_QZLINK_MIXEDTABLES_H
#define QZ_TESTS_QZLINK_MIXEDTABLES_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "../link/MixedFixtures.h"
#include "TestSupport.h"
#include "link/Names.h"

namespace qztest {

constexpr double kA = 1.12;
constexpr double kB = -0.31;
constexpr const char* kDriftedName = "G4";

// The model a table gives `item`: a 1PL item as 2PL and a PCM item as GPCM, the same curves with
// an a of 1, which carried becomes 1 / A (a table's 1PL and PCM rows must hold a = 1).
inline const char* TableModel(const qz::Item& item) {
  if (item.model == qz::ItemModel::onePL) return qz::ModelWord(qz::ItemModel::twoPL);
  if (item.model == qz::ItemModel::pcm) return qz::ModelWord(qz::ItemModel::gpcm);
  return qz::ModelWord(item.model);
}

// `items` as an item table with every digit of their parameters.
inline std::string TableCsv(const std::vector<qz::Item>& items) {
  std::string text = "item,model,a,b,c,b1,b2,b3,b4\n";
  char number[32];
  const auto cell = [&number](double value) {
    std::snprintf(number, sizeof number, "%.17g", value);
    return std::string(number);
  };
  for (const qz::Item& item : items) {
    text += item.name + "," + TableModel(item) + "," + cell(item.a);
    if (item.steps.empty()) {
      text += "," + cell(item.b) + "," + cell(item.c) + ",,,,\n";
      continue;
    }
    text += ",,";
    for (std::size_t j = 0; j < 4; ++j) {
      text += "," + (j < item.steps.size() ? cell(item.steps[j]) : "");
    }
    text += "\n";
  }
  return text;
}

// The twelve mixed items, their old-form parameters exactly carried by kA, kB but for the
// thresholds of G4, shifted by 1.0.
struct DriftedTables {
  // `hostileName`, when given, names the item R3 on both forms.
  explicit DriftedTables(const std::string& hostileName = "") {
    std::vector<qz::Item> items = TwelveMixedItems();
    std::vector<qz::Item> old;
    for (const qz::Item& item : items) {
      old.push_back(PlainCarried(item, kA, kB));
      if (item.name == kDriftedName) {
        for (double& step : old.back().steps) step += 1.0;
      }
    }
    for (std::vector<qz::Item>* form : {&items, &old}) {
      for (qz::Item& item : *form) {
        if (item.name == "R3" && !hostileName.empty()) item.name = hostileName;
      }
    }
    newTable = dir.Write("new.csv", TableCsv(items));
    oldTable = dir.Write("old.csv", TableCsv(old));
  }
  qztest::TempDir dir;
  std::string newTable, oldTable;
};

}  // namespace qztest

#endif  // QZ_TESTS_QZLINK_MIXEDTABLES_H
