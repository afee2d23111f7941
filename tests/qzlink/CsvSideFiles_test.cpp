// Tests of the tables a CSV run writes beside its -o file: the settings it ran with (an equating's:
// the link its coefficients came from), and its warnings with their counts; none for other
// formats.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using nlohmann::json;

// The command reads this file and SectionRows counts it, so the point counts expected in the
// warning come from the file itself.
const std::string kUnweighted = qztest::SourcePath("tests/qzlink/golden/inputs/unweighted.txt");

// The rows of a section of the sectioned file `path`, counted here from its lines.
int SectionRows(const std::string& path, const std::string& header) {
  std::istringstream lines(qztest::ReadFile(path));
  std::string line;
  bool inside = false;
  int rows = 0;
  while (std::getline(lines, line)) {
    // Each line starting with '$' opens or closes the section. The whole line must equal `header`,
    // so "$Theta_Distribution" is not mistaken for "$Link_Theta_Distribution", and the header line
    // itself is never counted.
    if (!line.empty() && line[0] == '$') {
      inside = line == header;
      continue;
    }
    // A blank line inside the section counts as a row too, and a header that is not found gives 0.
    rows += inside ? 1 : 0;
  }
  return rows;
}

TEST(QzlinkCsvSideFiles, TheSettingsAndWarningsOfALinkStandBesideIt) {
  const qztest::TempDir dir;
  const std::string out = dir.File("link.csv");
  // --direction new shows up below as haebara_direction only; stocking_lord_direction stays old.
  const qztest::RunResult run = qztest::RunQzlink(
      {"--format", "csv", "--sd", "n-1", "--D", "1", "--direction", "new", "-o", out, kUnweighted});
  ASSERT_EQ(run.status, 0) << run.err;
  // The whole file is compared, so the order of the rows and the last newline count as well. The
  // side file's name replaces the .csv of link.csv.
  EXPECT_EQ(qztest::ReadFile(dir.File("link.settings.csv")),
            "setting,value\nsd,n-1\nhaebara_direction,new\nstocking_lord_direction,old\n"
            "weights,as-given\nclassic_points,0\nquadrature_points,41\nD,1\n");
  // Both scales' points unweighted: Haebara bins them, and says how many there were.
  const std::string warnings = qztest::ReadFile(dir.File("link.warnings.csv"));
  EXPECT_EQ(warnings.substr(0, warnings.find('\n')), "file,line,message");
  const std::string counts =
      "the " + std::to_string(SectionRows(kUnweighted, "$Theta_Distribution")) + " new-scale and " +
      std::to_string(SectionRows(kUnweighted, "$Link_Theta_Distribution")) +
      " old-scale points are replaced by their frequencies on 50 bins";
  EXPECT_NE(warnings.find(",0,\"Haebara: " + counts), std::string::npos) << warnings;
}

TEST(QzlinkCsvSideFiles, AnEquatingsSettingsNameTheLinkItCameFrom) {
  const qztest::TempDir dir;
  // Both runs get these same arguments, so the JSON document supplies the values expected in the
  // CSV settings.
  const std::vector<std::string> args = {"--equate",
                                         "tse",
                                         "--method",
                                         "hb",
                                         "--weights",
                                         "per-scale",
                                         "--old-form",
                                         qztest::SourcePath("examples/old_form.txt"),
                                         qztest::SourcePath("examples/new_form.txt")};
  std::vector<std::string> csv = {"--format", "csv", "-o", dir.File("eq")};
  csv.insert(csv.end(), args.begin(), args.end());
  const qztest::RunResult run = qztest::RunQzlink(csv);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> jsonArgs = {"--format", "json"};
  jsonArgs.insert(jsonArgs.end(), args.begin(), args.end());
  const qztest::RunResult jsonRun = qztest::RunQzlink(jsonArgs);
  ASSERT_EQ(jsonRun.status, 0) << jsonRun.err;
  const json document = json::parse(jsonRun.out);
  const json& link = document["link"];

  // -o without .csv: the tables take .settings.csv and .warnings.csv after it.
  std::istringstream rows(qztest::ReadFile(dir.File("eq.settings.csv")));
  std::string row;
  std::getline(rows, row);
  EXPECT_EQ(row, "setting,value");
  json read = json::object();
  while (std::getline(rows, row)) {
    // The split is at the first comma, so a value keeps any later ones: "sd,n-1" gives "sd" and
    // "n-1". A row with no comma would become both key and value, since npos + 1 wraps to 0.
    const std::size_t comma = row.find(',');
    read[row.substr(0, comma)] = row.substr(comma + 1);
  }
  EXPECT_EQ(read["weights"], "per-scale");
  // The settings spell the method out, although it was given as hb.
  EXPECT_EQ(read["method"], "haebara");
  EXPECT_EQ(read["points"], link["points"]);
  // Every value in `read` is a string, so the JSON integer is turned into text before the
  // comparison.
  EXPECT_EQ(read["point_count"], std::to_string(link["point_count"].get<int>()));
  EXPECT_EQ(read["sd"], link["sd"]);
  EXPECT_EQ(read["haebara_direction"], link["haebara_direction"]);
  // The doubles must be equal, not merely near: the settings need enough digits to read back as
  // the number in the JSON.
  EXPECT_EQ(std::stod(read["slope"].get<std::string>()), document["slope"].get<double>());
  EXPECT_EQ(std::stod(read["D"].get<std::string>()), document["D"].get<double>());
  // The 18 characters are the 17 of the header and its newline, so the file must exist with its
  // header line even if no warning follows.
  EXPECT_EQ(qztest::ReadFile(dir.File("eq.warnings.csv")).substr(0, 18), "file,line,message\n");
}

TEST(QzlinkCsvSideFiles, OtherFormatsAndStandardOutputWriteNone) {
  const qztest::TempDir dir;
  // The output is named out.csv on purpose: the format decides whether side files are written, not
  // the ending of the name.
  for (const char* format : {"text", "json"}) {
    const qztest::RunResult run =
        qztest::RunQzlink({"--format", format, "-o", dir.File("out.csv"), kUnweighted});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(qztest::FileExists(dir.File("out.settings.csv"))) << format;
    EXPECT_FALSE(qztest::FileExists(dir.File("out.warnings.csv"))) << format;
  }
  const qztest::RunResult piped = qztest::RunQzlink({"--format", "csv", kUnweighted});
  ASSERT_EQ(piped.status, 0);
  // With no -o there is no file to stand beside, and the warning is looked for on standard error.
  EXPECT_NE(piped.err.find("qzlink: warning: Haebara:"), std::string::npos) << piped.err;
}

}  // namespace
