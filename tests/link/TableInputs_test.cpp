// Tests of the table readers on damaged inputs: valid files with bytes changed, inserted and
// removed (separators, quotes, line ends, NUL, bytes that are not UTF-8, digits) must give either
// a result that keeps every promise of the headers, or errors, never a crash; and every table a
// reader accepts writes and reads back to the same items.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "link/input/AnchorFile.h"
#include "link/input/CsvRecords.h"
#include "link/input/InputCheck.h"
#include "link/input/ItemTable.h"
#include "link/input/ThetaFile.h"

namespace {

using qz::InputProblem;

constexpr unsigned kSeed = 20261225;
constexpr int kMutantsPerFixture = 3000;
constexpr int kMaxEdits = 3;

const char* const kFixtures[] = {
    "item,model,a,b,b1,b2,b3,c,u\nP3,3PL,1.2,-0.5,,,,0.2,1\nP2,2PL,0.8,0.3,,,,,\n"
    "P1,1PL,,0.7,,,,,\nG,GRM,1.1,,-1.5,0.25,1.75,,\nGP,GPCM,0.9,,0.5,-0.5,,,\nPC,PCM,,,-0.2,,,,\n",
    "\"\",\"a\",\"b\",\"g\",\"u\",\"b1\",\"b2\"\n\"I1\",1.25,-0.5,0.2,1,NA,NA\n"
    "\"I, 2\",0.85,0.75,0,1,NA,NA\n\"G1\",1.1,NA,NA,NA,-1.2,0.3\n",
    "item\titemtype\ta\tb\tb1\tb2\nR\tRasch\t1\t0.4\t\t\nRP\tRasch\t1\t\t-0.5\t0.5\n"
    "GR\tgraded\t1.2\t\t-1\t1\n",
    "theta,weight\n-2,0.1\n0,0.8\n2,0.1\n",
    "new_name,old_name\nA,B\nC\n\"D,1\",E\n",
};

// Bytes a damaged file is likely to hold.
const char kEditBytes[] = {',', '\t', '"', '\n', '\r', '\0', '\xFF', '\xC3', '1',
                           '-', '.',  'e', 'N',  'A',  ' ',  'b',    '0',    '9'};

std::string Mutant(std::string text, std::mt19937& random) {
  std::uniform_int_distribution<int> edits(1, kMaxEdits);
  std::uniform_int_distribution<std::size_t> byte(0, sizeof kEditBytes - 1);
  for (int e = edits(random); e > 0; --e) {
    std::uniform_int_distribution<std::size_t> at(0, text.size());
    const std::size_t where = at(random);
    switch (random() % 3) {
      case 0:
        text.insert(where, 1, kEditBytes[byte(random)]);
        break;
      case 1:
        if (where < text.size()) text.erase(where, 1);
        break;
      default:
        if (where < text.size()) text[where] = kEditBytes[byte(random)];
        break;
    }
  }
  return text;
}

std::int32_t LineCount(const std::string& text) {
  std::int32_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// `ok` exactly when no problem is an error, and every problem on a line of the text, in line
// order.
void ExpectProblemsKept(bool ok, const std::vector<InputProblem>& problems,
                        const std::string& text) {
  EXPECT_EQ(ok, !qz::HasError(problems));
  std::int32_t previous = 0;
  for (const InputProblem& problem : problems) {
    EXPECT_GE(problem.line, previous);
    previous = problem.line;
    EXPECT_LE(problem.line, LineCount(text));
    EXPECT_FALSE(problem.message.empty());
  }
}

void ExpectItemsKept(const qz::ItemTable& table) {
  ASSERT_EQ(table.items.size(), table.lines.size());
  for (std::size_t i = 0; i < table.items.size(); ++i) {
    const qz::Item& item = table.items[i];
    EXPECT_TRUE(qz::IsValidName(item.name));
    EXPECT_TRUE(std::isfinite(item.a) && item.a > 0.0);
    EXPECT_TRUE(std::isfinite(item.b));
    EXPECT_TRUE(item.c >= 0.0 && item.c < 1.0);
    for (std::size_t k = 0; k < item.steps.size(); ++k) {
      EXPECT_TRUE(std::isfinite(item.steps[k]));
      if (item.model == qz::ItemModel::grm && k > 0) {
        EXPECT_LT(item.steps[k - 1], item.steps[k]);
      }
    }
    if (i > 0) {
      EXPECT_LT(table.lines[i - 1], table.lines[i]);
    }
  }
}

// An accepted table written in its layout reads back to the same names and doubles.
void ExpectRoundTrip(const qz::ItemTable& table, const qz::ItemTableOptions& options) {
  const qz::WrittenTable written = qz::WriteItemTable(table.items, table.layout);
  if (!written.ok) return;
  const qz::ItemTable again = qz::ReadItemTableText(written.text, table.file, options);
  ASSERT_TRUE(again.ok) << written.text;
  ASSERT_EQ(again.items.size(), table.items.size());
  for (std::size_t i = 0; i < table.items.size(); ++i) {
    EXPECT_EQ(again.items[i].name, table.items[i].name);
    EXPECT_EQ(again.items[i].model, table.items[i].model);
    EXPECT_EQ(again.items[i].a, table.items[i].a);
    EXPECT_EQ(again.items[i].b, table.items[i].b);
    EXPECT_EQ(again.items[i].c, table.items[i].c);
    EXPECT_EQ(again.items[i].steps, table.items[i].steps);
  }
}

TEST(TableInputs, DamagedFilesGiveResultsOrErrorsNeverBrokenPromises) {
  std::mt19937 random(kSeed);
  const qz::ModelMap map = qz::ReadModelMapText("item,model\nG1,GRM\n", "map.csv");
  ASSERT_TRUE(map.ok);
  qz::ItemTableOptions withMap;
  withMap.modelMap = &map;
  int accepted = 0;
  for (const char* fixture : kFixtures) {
    for (int m = 0; m < kMutantsPerFixture; ++m) {
      const std::string text = Mutant(fixture, random);
      for (const char* name : {"t.csv", "t.tsv", "-"}) {
        const qz::ItemTable table = qz::ReadItemTableText(text, name, withMap);
        ExpectProblemsKept(table.ok, table.problems, text);
        if (table.ok) {
          ++accepted;
          ExpectItemsKept(table);
          ExpectRoundTrip(table, withMap);
        } else {
          EXPECT_TRUE(table.items.empty());
        }
        const qz::ThetaInput theta = qz::ReadThetaText(text, name);
        ExpectProblemsKept(theta.ok, theta.problems, text);
        EXPECT_EQ(theta.section.present, theta.ok);
        if (theta.section.weighted()) {
          EXPECT_EQ(theta.section.weights.size(), theta.section.points.size());
        }
        const qz::AnchorList anchor = qz::ReadAnchorText(text, name);
        ExpectProblemsKept(anchor.ok, anchor.problems, text);
        const qz::ModelMap mapRead = qz::ReadModelMapText(text, name);
        ExpectProblemsKept(mapRead.ok, mapRead.problems, text);
        if (::testing::Test::HasFailure()) {
          ADD_FAILURE() << "input (" << name << "):\n" << text;
          return;
        }
      }
    }
  }
  // The damage leaves many tables valid, so the round trip has been taken often.
  EXPECT_GT(accepted, kMutantsPerFixture / 2);
}

}  // namespace
