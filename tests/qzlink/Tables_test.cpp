// qzlink run on forms given as item tables: the same JSON as a sectioned file of the same items,
// the table an estimation package writes read as it is, a transform that writes the new table's
// columns, and every file's problems named by file and line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "TestSupport.h"

namespace {

// The JSON of a run without its "input" member, which names the files.
// The JSON document without what names where the forms came from: "input" and, for forms read
// from files, "forms".
std::string WithoutInput(const std::string& json) {
  // The ordered form of the document keeps members in the order they were written, so the
  // comparison of two dumps also catches a member that moved. Text that is not JSON makes parse
  // throw, which fails the calling test.
  nlohmann::ordered_json document = nlohmann::ordered_json::parse(json);
  // Erasing by key does nothing when the member is absent, so the same helper serves runs with and
  // without "forms".
  document.erase("input");
  document.erase("forms");
  // Doubles are dumped with enough digits to read back unchanged, so equal strings mean equal
  // numbers to the last bit, not merely close ones.
  return document.dump(2);
}

// The two inputs must spell the same decimals in the same item order, because the comparison is
// exact: a sum taken in another order may differ in its last bit.
TEST(QzlinkTables, ThreePlTablesGiveTheJsonOfTheSameItemsInASectionedFile) {
  const qztest::TempDir dir;
  const std::string sectioned =
      dir.Write("forms.txt",
                "$Item_Parameters\nQ1 1.12 -0.84 0.17\nQ2 0.77 0.35 0.21\nQ3 1.41 1.02 0.12\n"
                "Q4 0.93 -0.12 0.25\n$Link_Item_Parameters\nQ3 1.29 1.31 0.13\nQ1 1.01 -0.61 0.16\n"
                "Q4 0.88 0.07 0.24\nQ2 0.69 0.52 0.20\n"
                "$Link_Theta_Distribution\n-1.3 0.25\n-0.2 0.3\n0.8 0.3\n1.9 0.15\n");
  const std::string newTable =
      dir.Write("new.csv",
                "item,model,a,b,c\nQ1,3PL,1.12,-0.84,0.17\nQ2,3PL,0.77,0.35,0.21\n"
                "Q3,3PL,1.41,1.02,0.12\nQ4,3PL,0.93,-0.12,0.25\n");
  // Old items stand in the order Q3, Q1, Q4, Q2, as in the link section above, while the new form
  // runs from Q1 to Q4.
  const std::string oldTable =
      dir.Write("old.csv",
                "item,model,a,b,c\nQ3,3PL,1.29,1.31,0.13\nQ1,3PL,1.01,-0.61,0.16\n"
                "Q4,3PL,0.88,0.07,0.24\nQ2,3PL,0.69,0.52,0.20\n");
  const std::string points =
      dir.Write("old-theta.csv", "theta,weight\n-1.3,0.25\n-0.2,0.3\n0.8,0.3\n1.9,0.15\n");
  for (const char* direction : {"symmetric", "old"}) {
    SCOPED_TRACE(direction);
    const qztest::RunResult file =
        qztest::RunQzlink({"--format", "json", "--direction", direction, sectioned});
    const qztest::RunResult tables =
        qztest::RunQzlink({"--format", "json", "--direction", direction, "--new", newTable, "--old",
                           oldTable, "--old-theta", points});
    // These stop the test before WithoutInput parses the output of a failed run. They leave the
    // whole test, so a failure for "symmetric" also skips "old".
    ASSERT_EQ(file.status, 0) << file.err;
    ASSERT_EQ(tables.status, 0) << tables.err;
    EXPECT_EQ(WithoutInput(tables.out), WithoutInput(file.out));
  }
}

TEST(QzlinkTables, ReadsTheTableAnEstimationPackageWritesWithItsItemtypes) {
  const qztest::TempDir dir;
  // As write.csv writes a coefficient table: row names in an unnamed first column, NA cells.
  const std::string header = "\"\",\"a\",\"b\",\"g\",\"u\",\"b1\",\"b2\",\"itemtype\"\n";
  // Adjacent literals are joined before the + applies, so the header is prepended once to all four
  // rows. The dichotomous rows fill b and leave b1 and b2 NA; the graded and gpcm rows do the
  // reverse.
  const std::string newTable = dir.Write("new.csv", header +
                                                        "\"I1\",1.1,-0.5,0.2,1,NA,NA,\"3PL\"\n"
                                                        "\"I2\",0.9,0.4,0,1,NA,NA,\"2PL\"\n"
                                                        "\"I3\",1.3,NA,NA,NA,-0.8,0.9,\"graded\"\n"
                                                        "\"I4\",0.7,NA,NA,NA,-0.2,0.6,\"gpcm\"\n");
  const std::string oldTable =
      dir.Write("old.csv", header +
                               "\"I1\",1.0,-0.35,0.21,1,NA,NA,\"3PL\"\n"
                               "\"I2\",0.8,0.55,0,1,NA,NA,\"2PL\"\n"
                               "\"I3\",1.2,NA,NA,NA,-0.6,1.1,\"graded\"\n"
                               "\"I4\",0.65,NA,NA,NA,-0.05,0.8,\"gpcm\"\n");
  const qztest::RunResult run =
      qztest::RunQzlink({"--format", "json", "--D", "1", "--new", newTable, "--old", oldTable});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"common_items\": 4"), std::string::npos) << run.out;
  // I3 is the one graded item, and its two thresholds b1 and b2 separate three categories. The
  // match includes line breaks and indentation, so a change in the JSON layout breaks it too.
  EXPECT_NE(run.out.find("\"model\": \"GRM\",\n      \"categories\": 3,\n      \"count\": 1"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"model\": \"GPCM\""), std::string::npos);
  EXPECT_EQ(run.out.find("\"status\": \"failed\""), std::string::npos) << run.out;
}

TEST(QzlinkTables, TheCarriedTableReadsBackOntoTheOldScale) {
  const qztest::TempDir dir;
  // N1 is missing from the old table, so it cannot help to estimate the coefficients, yet it has
  // to appear in the carried table. The note column holds no parameter and must survive as well.
  const std::string newTable =
      dir.Write("new.tsv",
                "item\tmodel\ta\tb\tb1\tb2\tb3\tc\tnote\n"
                "M1\t3PL\t1.10\t-0.60\t\t\t\t0.18\tkept\nM2\t2PL\t1.30\t0.90\t\t\t\t\t\n"
                "G1\tGRM\t1.20\t\t-1.40\t-0.20\t1.10\t\t\nP1\tGPCM\t0.75\t\t-0.60\t0.40\t1.30\t\t\n"
                "N1\t3PL\t1.00\t0.10\t\t\t\t0.15\tnew only\n");
  const std::string oldTable =
      dir.Write("old.csv",
                "item,model,a,b,b1,b2,b3,c\nM1,3PL,0.96,-0.88,,,,0.18\nM2,2PL,1.12,0.77,,,,\n"
                "G1,GRM,1.12,,-1.85,-0.48,1.05,\nP1,GPCM,0.63,,-0.96,0.19,1.18,\n");
  const std::string carried = dir.File("carried.tsv");
  const qztest::RunResult run = qztest::RunQzlink(
      {"--new", newTable, "--old", oldTable, "--transform", "mm", "--items-out", carried});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string table = qztest::ReadFile(carried);
  EXPECT_EQ(table.rfind("item\tmodel\ta\tb\tb1\tb2\tb3\tc\tnote\n", 0), 0u) << table;
  EXPECT_NE(table.find("\nN1\t3PL\t"), std::string::npos) << "every item, common or not";

  // Linking the carried items to the same old form has to give the identity. By the mean/mean rule
  // the first slope is the ratio of the mean a values over the four common items, 4.35/3.83 or
  // about 1.136; dividing each new a by it makes the means equal, so the second slope is 1 and the
  // intercept 0.
  const qztest::RunResult back =
      qztest::RunQzlink({"--format", "csv", "--new", carried, "--old", oldTable});
  ASSERT_EQ(back.status, 0) << back.err;
  const std::size_t row = back.out.find("\nmean_mean,ran,,");
  ASSERT_NE(row, std::string::npos) << back.out;
  // The searched text is 16 characters long, counting its leading newline and the empty reason
  // field, so row + 16 is where the slope starts. The search for the line's end begins at row + 1
  // to step over that same newline.
  const std::string fields = back.out.substr(row + 16, back.out.find('\n', row + 1) - row - 16);
  // stod stops at the first comma, so the slope needs no cutting; the intercept is read from just
  // after that comma.
  const double slope = std::stod(fields);
  const double intercept = std::stod(fields.substr(fields.find(',') + 1));
  // The tolerance leaves room for rounding in the transform and in the second set of means, but
  // not for a table written with few digits.
  EXPECT_NEAR(slope, 1.0, 1e-14);
  EXPECT_NEAR(intercept, 0.0, 1e-14);
}

TEST(QzlinkTables, ProblemsNameTheirFileAndLine) {
  const qztest::TempDir dir;
  const std::string newTable =
      dir.Write("new.csv", "item,model,a,b1,b2\nG1,GRM,1.2,0.5,-0.5\nG2,GRM,0.9,-1,1\n");
  const std::string oldTable = dir.Write("old.csv", "item,model,a,b1,b2\nG1,GRM,1.1,-0.4,0.6\n");
  const qztest::RunResult check =
      qztest::RunQzlink({"--check", "--new", newTable, "--old", oldTable});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("qzlink: " + newTable + ":2: column 'b2'"), std::string::npos)
      << check.err;

  // A bad command line exits with 2, whereas the bad table above exits with 1. Here a table option
  // is mixed with a positional input file, and below --new comes without its --old.
  const qztest::RunResult both = qztest::RunQzlink({"--new", newTable, "in.txt"});
  EXPECT_EQ(both.status, 2) << both.err;
  const qztest::RunResult lone = qztest::RunQzlink({"--new", newTable});
  EXPECT_EQ(lone.status, 2) << lone.err;
  EXPECT_NE(lone.err.find("--old"), std::string::npos) << lone.err;
}

}  // namespace
