// Tests of reading ability points from CSV files: one column or two, with or without the header,
// and every error with its line.
#include "link/input/ThetaFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "link/input/CsvRecords.h"

namespace {

using qz::InputProblem;
using qz::ThetaInput;

TEST(ThetaFile, OneColumnGivesUnweightedPointsInFileOrder) {
  // The three texts cover no header, a header in capitals, and CRLF line ends with no line end
  // after the last value.
  for (const char* text :
       {"1.5\n-2.25\n0\n", "THETA\n1.5\n-2.25\n0\n", "theta\r\n1.5\r\n-2.25\r\n0"}) {
    const ThetaInput input = qz::ReadThetaText(text, "t.csv");
    ASSERT_TRUE(input.ok) << text;
    EXPECT_TRUE(input.section.present);
    // The points come back unsorted, exactly as the file lists them.
    EXPECT_EQ(input.section.points, (std::vector<double>{1.5, -2.25, 0.0}));
    EXPECT_FALSE(input.section.weighted());
  }
}

TEST(ThetaFile, TwoColumnsGivePointsAndWeightsAsTheyAre) {
  for (const char* text : {"-3,0.05\n0,0.5\n3,0.25\n", "theta,weight\n-3,0.05\n0,0.5\n3,0.25\n",
                           "theta\tweight\n-3\t0.05\n0\t0.5\n3\t0.25\n"}) {
    const ThetaInput input = qz::ReadThetaText(text, "-");
    ASSERT_TRUE(input.ok) << text;
    EXPECT_EQ(input.section.points, (std::vector<double>{-3.0, 0.0, 3.0}));
    // These weights sum to 0.8 and are returned unchanged, so the reader does not normalize them
    // to 1.
    EXPECT_EQ(input.section.weights, (std::vector<double>{0.05, 0.5, 0.25}));
  }
  // A zero weight is allowed when the sum is positive.
  EXPECT_TRUE(qz::ReadThetaText("0,0\n1,2\n", "t.csv").ok);
}

TEST(ThetaFile, ErrorsWithTheirLines) {
  struct Case {
    const char* text;
    // The line counts from 1 and includes the header; 0 marks an error of the file as a whole,
    // such as a bad sum of weights or no points.
    std::int32_t line;
    const char* phrase;
  };
  const Case cases[] = {
      {"theta,weight\n0,0.5\n1,-0.25\n", 3, "column 'weight': the weight -0.25 is below 0"},
      {"0,0\n1,0\n", 0, "positive, finite sum"},
      {"0,1e308\n1,1e308\n", 0, "positive, finite sum"},
      {"0,0.5\n1\n", 2, "1 cells, the file 2 columns"},
      {"0\n1,0.5\n", 2, "2 cells, the file 1 columns"},
      {"0,0.5,7\n", 1, "one column (theta) or two"},
      {"theta,w\n0,1\n", 1, "one column (theta) or two"},
      {"points\n0\n", 1, "column 'theta': 'points' is not a number"},
      {"0\nNaN\n", 2, "column 'theta': 'NaN' is not a finite number"},
      {"0,1\n1,Inf\n", 2, "column 'weight': 'Inf' is not a finite number"},
      {"0,1\n1,NA\n", 2, "column 'weight': the cell is empty"},
      {"theta\n", 0, "no ability points"},
      {"", 0, "no ability points"},
      {"0\n\"1\n", 2, "quote"},
  };
  for (const Case& c : cases) {
    const ThetaInput input = qz::ReadThetaText(c.text, "t.csv");
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(input.ok);
    // On an error the section must look absent and hold no points, even when earlier rows were
    // good.
    EXPECT_FALSE(input.section.present);
    EXPECT_TRUE(input.section.points.empty());
    ASSERT_FALSE(input.problems.empty());
    EXPECT_EQ(input.problems[0].severity, InputProblem::Severity::error);
    EXPECT_EQ(input.problems[0].line, c.line);
    EXPECT_NE(input.problems[0].message.find(c.phrase), std::string::npos)
        << input.problems[0].message;
  }
}

TEST(ThetaFile, ReadsAFile) {
  qztest::TempDir dir;
  const ThetaInput input =
      qz::ReadThetaFile(dir.Write("old.csv", "theta,weight\n-1,0.3\n\n1,0.7\n"));
  ASSERT_TRUE(input.ok);
  EXPECT_EQ(input.section.points, (std::vector<double>{-1.0, 1.0}));
  ASSERT_EQ(input.problems.size(), 1u);
  EXPECT_EQ(input.problems[0].severity, InputProblem::Severity::warning);
  EXPECT_EQ(input.problems[0].line, 3);
  EXPECT_FALSE(qz::ReadThetaFile(dir.File("missing.csv")).ok);
}

}  // namespace
