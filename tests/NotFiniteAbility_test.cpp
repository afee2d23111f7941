// Through the real qz: a NaN or infinite ability point or weight that a characteristic-curve fit
// reads leaves its criterion or gradient not finite at the coefficients the minimiser returns; the
// fit has then failed and qz ends with "Error in calculating item parameter scalings." (status 1,
// no report, the output file not created) instead of printing the Mean/Mean start as the fit. A
// value the fits do not read directly (a binned point, the weights of a binned section, a point of
// -inf, which only adds a constant) leaves the report as usual.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using qztest::kScalingError;
using qztest::ReadFile;
using qztest::RunQz;
using qztest::RunResult;
using qztest::SplitLines;
using qztest::TempDir;

const char kItems[] =
    "$Item_Parameters\nM01 1.20 -0.80 0.20\nM02 0.95 0.10 0.18\nM03 1.40 0.65 0.22\n"
    "M04 0.80 1.30 0.15\nM05 1.10 -1.45 0.25\n"
    "$Link_Item_Parameters\nM01 1.10 -0.55 0.19\nM03 1.25 0.95 0.21\nM04 0.70 1.70 0.16\n"
    "M05 1.00 -1.20 0.24\n";

// Five points of one section; weighted sections carry a second column.
std::vector<std::string> Rows(bool weighted, bool oldScale) {
  const std::vector<std::string> points =
      oldScale ? std::vector<std::string>{"-3.0", "-1.4", "0.1", "1.6", "2.9"}
               : std::vector<std::string>{"-2.8", "-1.5", "0.0", "1.4", "3.1"};
  const std::vector<std::string> weights = {"0.05", "0.21", "0.48", "0.21", "0.05"};
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < points.size(); ++i) {
    rows.push_back(weighted ? points[i] + " " + weights[i] : points[i]);
  }
  return rows;
}

// Which ability sections an input has; each layout picks its own classic method codes.
struct Layout {
  const char* name;
  bool hasNew, newWeighted, hasOld, oldWeighted;
};
const Layout kLayouts[] = {
    {"both weighted (methods 1 and 3)", true, true, true, true},
    {"neither weighted (methods 2 and 4)", true, false, true, false},
    {"old weighted, new not (methods 1 and 4)", true, false, true, true},
    {"new weighted, old not (methods 2 and 4)", true, true, true, false},
    {"only the old, weighted (method 1)", false, false, true, true},
    {"only the old, unweighted (method 2)", false, false, true, false},
    {"only the new, weighted (no fit)", true, true, false, false},
};

// True when a characteristic-curve fit reads that section's values directly (not binned): the old
// section always feeds Stocking-Lord (given or sampled); both sections feed Haebara's given points
// when both are weighted.
bool ReadDirectly(const Layout& layout, bool oldSection, bool weight) {
  const bool givenHaebara =
      layout.hasNew && layout.hasOld && layout.newWeighted && layout.oldWeighted;
  if (oldSection) return !weight || layout.oldWeighted;
  return givenHaebara;
}

std::string Section(const char* header, std::vector<std::string> rows) {
  std::string text = std::string(header) + "\n";
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// The value put in the middle row of one section, in its point or its weight column.
struct Spoil {
  const char* value;
  bool failsWhereRead;  // -inf as a point leaves every criterion and gradient finite
};
const Spoil kSpoils[] = {{"nan", true}, {"inf", true}, {"-inf", false}};

TEST(NotFiniteAbility, FitThatReadsANotFiniteValueFailsAndOthersReport) {
  for (const Layout& layout : kLayouts) {
    for (const bool oldSection : {false, true}) {
      const bool present = oldSection ? layout.hasOld : layout.hasNew;
      const bool weighted = oldSection ? layout.oldWeighted : layout.newWeighted;
      if (!present) continue;
      for (const bool weight : {false, true}) {
        if (weight && !weighted) continue;
        for (const Spoil& spoil : kSpoils) {
          // A weight of -inf is not finite in the criterion either.
          const bool fails =
              ReadDirectly(layout, oldSection, weight) && (spoil.failsWhereRead || weight);
          SCOPED_TRACE(std::string(layout.name) + ", " + (oldSection ? "old" : "new") +
                       " section's " + (weight ? "weight" : "point") + " = " + spoil.value);
          std::vector<std::string> newRows = Rows(layout.newWeighted, false);
          std::vector<std::string> oldRows = Rows(layout.oldWeighted, true);
          std::string& row = (oldSection ? oldRows : newRows)[2];
          row = weight ? row.substr(0, row.find(' ')) + " " + spoil.value
                       : std::string(spoil.value) +
                             (weighted ? row.substr(row.find(' ')) : std::string());
          std::string input = kItems;
          if (layout.hasNew) input += Section("$Theta_Distribution", newRows);
          if (layout.hasOld) input += Section("$Link_Theta_Distribution", oldRows);

          TempDir dir;
          dir.Write("in.txt", input);
          for (const std::vector<std::string>& options :
               {std::vector<std::string>{}, std::vector<std::string>{"-m1"}}) {
            std::vector<std::string> args = options;
            args.insert(args.end(), {"in.txt", "out.txt"});
            const RunResult r = RunQz(args, "", dir.path());
            if (fails) {
              EXPECT_EQ(r.status, 1) << r.out << r.err;
              EXPECT_EQ(r.out, kScalingError);
              EXPECT_EQ(r.err, "");
              EXPECT_FALSE(qztest::FileExists(dir.File("out.txt")));
            } else {
              EXPECT_EQ(r.status, 0) << r.out << r.err;
              EXPECT_EQ(SplitLines(ReadFile(dir.File("out.txt"))).size(), 20u);
            }
          }
        }
      }
    }
  }
}

TEST(NotFiniteAbility, TheRefusedFitWouldOtherwiseHaveStoodStillAtTheStart) {
  // The fault being mended: with a NaN weight the minimiser cannot move, so before the check the
  // Stocking-Lord column held the Mean/Mean start. The same input with the weight finite fits.
  const std::string finite =
      std::string(kItems) + Section("$Link_Theta_Distribution", Rows(true, true));
  TempDir dir;
  dir.Write("finite.txt", finite);
  std::string spoilt = finite;
  spoilt.replace(spoilt.find("0.1 0.48"), 8, "0.1 nan");
  dir.Write("spoilt.txt", spoilt);
  const RunResult good = RunQz({"finite.txt", "good.txt"}, "", dir.path());
  ASSERT_EQ(good.status, 0) << good.err;
  const std::vector<std::string> lines = SplitLines(ReadFile(dir.File("good.txt")));
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_NE(lines[18].substr(13, 10), lines[18].substr(37, 10)) << lines[18];  // SL moved off MM
  const RunResult bad = RunQz({"spoilt.txt", "bad.txt"}, "", dir.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, kScalingError);
}

TEST(NotFiniteAbility, ANotFiniteCOfACommonItemFailsTheFitsThatRunOnly) {
  // c does not enter the Mean/Mean start, so the start is finite and the rule applies.
  std::string items = kItems;
  items.replace(items.find("M03 1.25 0.95 0.21"), 18, "M03 1.25 0.95 inf");
  TempDir dir;
  dir.Write("fits.txt", items + Section("$Link_Theta_Distribution", Rows(true, true)));
  dir.Write("nofits.txt", items);
  const RunResult fits = RunQz({"fits.txt", "fits.out"}, "", dir.path());
  EXPECT_EQ(fits.status, 1);
  EXPECT_EQ(fits.out, kScalingError);
  const RunResult noFits = RunQz({"nofits.txt", "nofits.out"}, "", dir.path());
  EXPECT_EQ(noFits.status, 0) << noFits.out << noFits.err;
  EXPECT_EQ(SplitLines(ReadFile(dir.File("nofits.out"))).size(), 20u);
}

}  // namespace
