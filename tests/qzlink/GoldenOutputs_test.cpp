// End-to-end guard of qzlink's outputs: every case of tests/qzlink/golden/cases.txt is run with
// the real build/qzlink from the source tree, and its standard output, its exit status and the
// file --items-out writes must equal the golden files byte for byte, so that a line dropped,
// added, reordered or reformatted fails, not only a missing substring. The golden numbers were
// checked once against independent computations in base R (tests/qzlink/golden/verify.R, run by
// CTest as QzlinkGolden.NumbersAgreeWithBaseR); regenerate.sh rewrites the files on purpose.
// The outputs carry qzlink's version as they are; the version is fixed in the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using qztest::FileExists;
using qztest::ReadFile;
using qztest::RunQzlink;
using qztest::SourcePath;
using qztest::SplitLines;
using qztest::TempDir;

// Where the golden files live, relative to the source tree.
constexpr char kGoldenDir[] = "tests/qzlink/golden/";
// The argument that stands for the file --items-out writes.
constexpr char kItemsPlaceholder[] = "@ITEMS@";
// Lines of context shown before the first difference.
constexpr std::size_t kContextLines = 2;
// A case runs a few fits and refits; far below this on any machine.
constexpr int kTimeLimitSeconds = 120;

struct GoldenCase {
  std::string name;
  std::vector<std::string> args;
};

// Shown by GoogleTest as the parameter of a case: its line of the manifest.
void PrintTo(const GoldenCase& golden, std::ostream* out) {
  *out << golden.name;
  for (const std::string& arg : golden.args) *out << " " << arg;
}

// The cases of the manifest: a name and the arguments, split on blanks; `#` lines are comments.
std::vector<GoldenCase> ReadCases() {
  std::vector<GoldenCase> cases;
  for (const std::string& line : SplitLines(ReadFile(SourcePath(kGoldenDir) + "cases.txt"))) {
    std::istringstream fields(line);
    GoldenCase golden;
    if (!(fields >> golden.name) || golden.name[0] == '#') continue;
    for (std::string arg; fields >> arg;) golden.args.push_back(arg);
    cases.push_back(golden);
  }
  return cases;
}

std::string GoldenPath(const std::string& name, const std::string& extension) {
  return SourcePath(kGoldenDir) + name + "." + extension;
}

// Empty when `actual` equals `golden`; otherwise the first differing line with the lines before
// it, in the manner of a unified diff (`-` the golden line, `+` the actual one).
std::string FirstDifference(const std::string& golden, const std::string& actual) {
  if (golden == actual) return "";
  const std::vector<std::string> want = SplitLines(golden);
  const std::vector<std::string> got = SplitLines(actual);
  std::size_t line = 0;
  while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
  std::ostringstream diff;
  if (line == want.size() && line == got.size()) {
    diff << "the lines agree but the final line feed differs (golden "
         << (!golden.empty() && golden.back() == '\n' ? "has one" : "has none") << ")\n";
    return diff.str();
  }
  diff << "first difference at line " << line + 1 << " (golden " << want.size() << " lines, actual "
       << got.size() << ")\n";
  diff << "@@ -" << line + 1 << " +" << line + 1 << " @@\n";
  for (std::size_t at = line >= kContextLines ? line - kContextLines : 0; at < line; ++at) {
    diff << "  " << want[at] << "\n";
  }
  diff << (line < want.size() ? "- " + want[line] : "- (end of the golden file)") << "\n";
  diff << (line < got.size() ? "+ " + got[line] : "+ (end of the output)") << "\n";
  return diff.str();
}

class GoldenOutputs : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenOutputs, MatchByteForByte) {
  const GoldenCase& golden = GetParam();
  const TempDir dir;
  const std::string itemsPath = dir.File("items.txt");
  std::vector<std::string> args = golden.args;
  bool writesItems = false;
  for (std::string& arg : args) {
    if (arg == kItemsPlaceholder) {
      arg = itemsPath;
      writesItems = true;
    }
  }
  ASSERT_TRUE(FileExists(GoldenPath(golden.name, "stdout"))) << "no golden output";
  ASSERT_TRUE(FileExists(GoldenPath(golden.name, "status"))) << "no golden status";

  const qztest::RunResult run = RunQzlink(args, "", SourcePath(""), kTimeLimitSeconds);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(std::to_string(run.status) + "\n", ReadFile(GoldenPath(golden.name, "status")))
      << run.err;
  const std::string outputDiff =
      FirstDifference(ReadFile(GoldenPath(golden.name, "stdout")), run.out);
  EXPECT_TRUE(outputDiff.empty()) << "standard output of " << golden.name
                                  << " differs from its golden file: " << outputDiff;
  if (writesItems) {
    const std::string goldenItems = GoldenPath(golden.name, "items");
    if (FileExists(goldenItems)) {
      ASSERT_TRUE(FileExists(itemsPath)) << "--items-out wrote nothing";
      const std::string itemsDiff = FirstDifference(ReadFile(goldenItems), ReadFile(itemsPath));
      EXPECT_TRUE(itemsDiff.empty()) << "--items-out file of " << golden.name
                                     << " differs from its golden file: " << itemsDiff;
    } else {
      EXPECT_FALSE(FileExists(itemsPath)) << "--items-out wrote a file where none is golden";
    }
  }
  // The drift screen's CSV table, in its own file beside the -o file.
  const std::string driftPath = itemsPath + ".drift.csv";
  const std::string goldenDrift = GoldenPath(golden.name, "drift");
  EXPECT_EQ(FileExists(driftPath), FileExists(goldenDrift)) << "the drift table's file";
  if (FileExists(goldenDrift) && FileExists(driftPath)) {
    const std::string driftDiff = FirstDifference(ReadFile(goldenDrift), ReadFile(driftPath));
    EXPECT_TRUE(driftDiff.empty())
        << "drift table of " << golden.name << " differs from its golden file: " << driftDiff;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenOutputs, ::testing::ValuesIn(ReadCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           return info.param.name;
                         });

// A case dropped from the manifest, or a golden file left behind by a renamed case, would
// otherwise go unchecked without a word.
TEST(GoldenManifest, EveryGoldenFileBelongsToACase) {
  const std::vector<GoldenCase> cases = ReadCases();
  ASSERT_FALSE(cases.empty()) << "cases.txt could not be read";
  std::set<std::string> names;
  for (const GoldenCase& golden : cases) {
    EXPECT_TRUE(names.insert(golden.name).second) << "case named twice: " << golden.name;
  }
  for (const std::string& file : qztest::DirectoryListing(SourcePath(kGoldenDir))) {
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string extension = file.substr(dot + 1);
    if (extension != "stdout" && extension != "status" && extension != "items" &&
        extension != "drift") {
      continue;
    }
    EXPECT_EQ(names.count(file.substr(0, dot)), 1u) << file << " belongs to no case";
  }
  for (const GoldenCase& golden : cases) {
    const bool namesItems =
        std::find(golden.args.begin(), golden.args.end(), kItemsPlaceholder) != golden.args.end();
    if (!namesItems) {
      EXPECT_FALSE(FileExists(GoldenPath(golden.name, "items")))
          << golden.name << ".items, but the case writes no items";
    }
  }
}

}  // namespace
