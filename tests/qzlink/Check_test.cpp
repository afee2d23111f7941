// qzlink --check answers whether qzlink, with the options given, can run every method it would run
// on the input: the reader's problems, qzlink's own ranges, and what the points of each fit would
// meet, each with its line.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace {

const std::string kItems =
    "$Item_Parameters\nM01 1.2 -0.8 0.2\nM02 0.95 0.1 0.18\nM03 1.4 0.6 0.15\n"
    "$Link_Item_Parameters\nM01 1.1 -0.55 0.19\nM02 0.9 0.3 0.2\nM03 1.3 0.8 0.14\n";

// The two negative-weight cases share one input and differ only in options: `--direction old`
// passes, while the default direction fails on the -0.5.
TEST(QzlinkCheck, FailsWhereARunWouldAndSaysWhereAndWhy) {
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> options;
    int status;
    // Text expected right after "qzlink: " and the input path, so it opens with ":9: " for a line
    // or ": " for the input as a whole. A warning sets it while status stays 0.
    std::string says;
  } cases[] = {
      {"readable", kItems + "$Link_Theta_Distribution\n-1 0.5\n1 0.5\n", {}, 0, ""},
      {"a not-finite c",
       kItems + "M04 1 0 nan\n",
       {},
       1,
       ":9: the item 'M04' has c = nan: c must be at least 0 and below 1"},
      {"weights that sum to 0",
       kItems + "$Link_Theta_Distribution\n-1 0\n1 0\n",
       {},
       1,
       ": Stocking-Lord cannot run: the weights of the old-scale ability distribution sum to 0"},
      {"a negative weight, only with the direction that reads it",
       kItems + "$Theta_Distribution\n-1 0.5\n1 -0.5\n$Link_Theta_Distribution\n-1 0.5\n1 0.5\n",
       {"--direction", "old"},
       0,
       ""},
      {"a negative weight on the scale Haebara reads",
       kItems + "$Theta_Distribution\n-1 0.5\n1 -0.5\n$Link_Theta_Distribution\n-1 0.5\n1 0.5\n",
       {},
       1,
       ": Haebara cannot run: the new-scale ability distribution has a negative weight (-0.5)"},
      {"the point rules' warnings",
       kItems + "$Theta_Distribution\n0\n",
       {},
       0,
       ": warning: Stocking-Lord: the $Theta_Distribution section's 1 points are not used"},
  };
  for (const auto& given : cases) {
    SCOPED_TRACE(given.what);
    const qztest::TempDir dir;
    const std::string input = dir.Write("in.txt", given.input);
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), given.options.begin(), given.options.end());
    args.push_back(input);
    const qztest::RunResult run = qztest::RunQzlink(args);
    EXPECT_EQ(run.status, given.status) << run.err;
    // Findings go to standard error alone, whether the check passes or fails.
    EXPECT_TRUE(run.out.empty());
    if (!given.says.empty()) {
      // A substring search lets other messages stand beside the expected one.
      EXPECT_NE(run.err.find("qzlink: " + input + given.says), std::string::npos) << run.err;
    } else {
      // An empty `says` rules out only "cannot run"; a warning would still pass here.
      EXPECT_EQ(run.err.find("cannot run"), std::string::npos) << run.err;
    }
  }
}

}  // namespace
