// qzlink's diagnostics on forms given as item tables that mix dichotomous, graded-response and
// partial-credit items: the drift screen finds the one graded-response item whose thresholds
// moved and re-links without it; the jackknife standard errors are those of the leave-one-out
// runs of the command itself; the jackknife, the starts and the drift screen give the same bytes
// on every --jobs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../link/MixedFixtures.h"
#include "MixedTables.h"
#include "TestSupport.h"
#include "link/Names.h"

namespace {

using nlohmann::json;

using qztest::kA;
using qztest::kB;
using qztest::kDriftedName;
using qztest::TableCsv;

// The first round screens all twelve items and the second links without the flagged one. The other
// eleven are carried exactly by kA and kB and written with 17 significant digits, so the second
// round must return 1.12 and -0.31 to within 1e-3.
TEST(MixedTablesDrift, FlagsTheShiftedGradedItemAloneAndReLinksToTheGeneratingTransformation) {
  const qztest::DriftedTables tables;
  const qztest::RunResult run =
      qztest::RunQzlink({"--format", "json", "--drift", "sl", "--drop-flagged", "--new",
                         tables.newTable, "--old", tables.oldTable});
  ASSERT_EQ(run.status, 0) << run.err;
  // The parsed document is a temporary, so its drift part is copied; a reference would dangle
  // after this statement. rounds can be a reference because drift outlives it.
  const json drift = json::parse(run.out)["diagnostics"]["drift"];
  const json& rounds = drift["rounds"];
  // Operator [] on a const json array does not check bounds, so the count has to hold before
  // rounds[1] is read.
  ASSERT_EQ(rounds.size(), 2u) << drift.dump(1);
  std::vector<std::string> flagged;
  for (const json& item : rounds[0]["items"]) {
    if (item["flagged"].get<bool>()) flagged.push_back(item["item"]);
    if (item["item"] == kDriftedName) {
      EXPECT_EQ(item["model"], "GRM");
      EXPECT_EQ(item["categories"], 4);
      EXPECT_TRUE(item["flags"]["b"].get<bool>());
    }
  }
  // Comparing the whole list fails on an unmoved item that is flagged as well as on a missing G4.
  EXPECT_EQ(flagged, std::vector<std::string>{kDriftedName});
  EXPECT_NEAR(rounds[1]["slope"].get<double>(), kA, 1e-3) << rounds[1].dump();
  EXPECT_NEAR(rounds[1]["intercept"].get<double>(), kB, 1e-3);
}

TEST(MixedTablesDrift, TextAndCsvGiveEachItemsModelAndCategories) {
  const qztest::DriftedTables tables;
  const std::vector<std::string> args = {"--drift",       "sl",    "--new",
                                         tables.newTable, "--old", tables.oldTable};
  const qztest::RunResult text = qztest::RunQzlink(args);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("  Item     Model        a old"), std::string::npos) << text.out;
  const std::size_t row = text.out.find("\n  G4       GRM(4)   ");
  ASSERT_NE(row, std::string::npos) << text.out;
  // row is the index of the newline before G4's row, so the row starts at row + 1 and its length
  // is the next newline's index less row + 1. The flag's reason must stand on this line, not just
  // somewhere in the report.
  const std::string line = text.out.substr(row + 1, text.out.find('\n', row + 1) - row - 1);
  EXPECT_NE(line.find("  b rmsd"), std::string::npos) << line;
  EXPECT_NE(text.out.find("each item's mean b-type value"), std::string::npos);

  const qztest::TempDir dir;
  std::vector<std::string> csvArgs = args;
  csvArgs.insert(csvArgs.end(), {"--format", "csv", "-o", dir.File("link.csv")});
  const qztest::RunResult csv = qztest::RunQzlink(csvArgs);
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::string driftTable = qztest::ReadFile(dir.File("link.drift.csv"));
  // The commas at both ends make a match cover whole fields. A dichotomous item such as D3 counts
  // as 2 categories.
  EXPECT_NE(driftTable.find(",G4,3,GRM,4,"), std::string::npos) << driftTable;
  EXPECT_NE(driftTable.find(",P5,5,GPCM,5,"), std::string::npos) << driftTable;
  EXPECT_NE(driftTable.find(",D3,0,3PL,2,"), std::string::npos) << driftTable;
}

// Noisy old-form estimates of the twelve items.
struct NoisyTables {
  // Without the noise every anchor would give the same line, the replicates would not differ, and
  // the standard errors would be compared at about zero.
  NoisyTables() {
    const std::vector<qz::Item> items = qztest::TwelveMixedItems();
    std::vector<qz::Item> old;
    for (const qz::Item& item : items) old.push_back(qztest::PlainCarried(item, kA, kB));
    for (const qz::Item& item : items) names.push_back(item.name);
    newTable = dir.Write("new.csv", TableCsv(items));
    oldTable = dir.Write("old.csv", TableCsv(qztest::Perturbed(old, 19)));
  }
  qztest::RunResult Run(const std::vector<std::string>& more) const {
    std::vector<std::string> args = {"--format", "json", "--new", newTable, "--old", oldTable};
    args.insert(args.end(), more.begin(), more.end());
    return qztest::RunQzlink(args);
  }
  qztest::TempDir dir;
  std::string newTable, oldTable;
  std::vector<std::string> names;
};

TEST(MixedTablesJackknife, ErrorsAreThoseOfTheLeaveOneOutRuns) {
  const NoisyTables tables;
  const qztest::RunResult run = tables.Run({"--jackknife"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json jackknife = json::parse(run.out)["diagnostics"]["jackknife"];
  // Each replicate: the same tables linked through an anchor of the other eleven items.
  std::vector<json> replicates;
  // Twelve runs, each with an anchor file that lists eleven names, one to a line. The file name
  // carries the item left out, so no run overwrites another's anchor.
  for (const std::string& left : tables.names) {
    std::string anchor;
    for (const std::string& name : tables.names) {
      if (name != left) anchor += name + "\n";
    }
    const qztest::RunResult replicate =
        tables.Run({"--anchor", tables.dir.Write("anchor-" + left + ".txt", anchor)});
    ASSERT_EQ(replicate.status, 0) << replicate.err;
    replicates.push_back(json::parse(replicate.out)["methods"]);
  }
  // Kept as a double so that (n - 1) / n below is 11/12 and not an integer division.
  const double n = static_cast<double>(replicates.size());
  for (qz::Method method : qz::kMethods) {
    const std::string key = qz::MethodKey(method);
    const json& estimate = jackknife["methods"][key];
    ASSERT_TRUE(estimate["computed"].get<bool>()) << key;
    EXPECT_EQ(estimate["used"], 12);
    for (const char* coefficient : {"slope", "intercept"}) {
      double mean = 0.0;
      for (const json& methods : replicates) mean += methods[key][coefficient].get<double>() / n;
      double sum = 0.0;
      for (const json& methods : replicates) {
        const double gap = methods[key][coefficient].get<double>() - mean;
        sum += gap * gap;
      }
      // The gaps are taken from the replicates' own mean, not from the full run's estimate. With
      // six gaps of 0.01 and six of -0.01, sum is 0.0012 and the error is sqrt(11/12 * 0.0012),
      // about 0.033.
      EXPECT_NEAR(estimate[std::string(coefficient) + "_se"].get<double>(),
                  std::sqrt((n - 1.0) / n * sum), 1e-12)
          << key << " " << coefficient;
      EXPECT_NEAR(estimate[std::string(coefficient) + "_mean"].get<double>(), mean, 1e-12);
    }
  }
}

TEST(MixedTablesDiagnostics, EveryJobCountGivesTheSameBytes) {
  const NoisyTables tables;
  const std::vector<std::string> diagnostics = {"--jackknife", "--starts", "4", "--drift", "hb"};
  std::vector<std::string> first = diagnostics;
  first.insert(first.end(), {"--jobs", "1"});
  const qztest::RunResult one = tables.Run(first);
  ASSERT_EQ(one.status, 0) << one.err;
  // Parsed only to show that the diagnostics were really run; outputs that all lacked them would
  // also be equal.
  const json document = json::parse(one.out);
  EXPECT_EQ(document["diagnostics"]["starts"]["count"], 4);
  EXPECT_TRUE(document["diagnostics"]["starts"]["methods"]["stocking_lord"]["all_agree"]);
  for (const char* jobs : {"2", "8"}) {
    std::vector<std::string> args = diagnostics;
    args.insert(args.end(), {"--jobs", jobs});
    const qztest::RunResult again = tables.Run(args);
    ASSERT_EQ(again.status, 0) << again.err;
    // The raw text is compared, so a changed last digit or a different order of entries fails too.
    EXPECT_EQ(again.out, one.out) << "--jobs " << jobs;
  }
}

}  // namespace
