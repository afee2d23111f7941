// End-to-end tests of the qzlink command through the real executable: the coefficients of qz to
// the last bit, the default quadrature where the classic rules do not run a method, options that
// reach the criteria, the transform read back by qz, the check, failures that leave the other
// methods and the output files alone, standard input, and usage errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "linking/ReadIRTScaleData.h"
#include "linking/irtscale.h"

namespace {

using nlohmann::json;

const char* const kMethodKeys[4] = {"stocking_lord", "haebara", "mean_mean", "mean_sigma"};

// The raw coefficients of the classic computation on `path`, read with the classic reader and
// computed by CalculateScalings here, in the test.
struct ClassicCoefficients {
  bool ok = false;
  double slopes[4] = {};
  double intercepts[4] = {};
};

ClassicCoefficients Classic(const std::string& path, bool sdNm1) {
  ClassicCoefficients classic;
  std::int32_t nNew = 0, nOld = 0, nThetasNew = 0, nThetasOld = 0;
  ItemName* newNames = nullptr;
  ItemParamTable newItemParam = {}, oldItemParam = {}, newCommonParam = {};
  ThetaDistribution newThetas = {}, oldThetas = {};
  std::FILE* stream = std::fopen(path.c_str(), "r");
  const std::int16_t status =
      ReadScalingData(1, &stream, nNew, nOld, nThetasNew, nThetasOld, newNames, newItemParam,
                      oldItemParam, newCommonParam, newThetas, oldThetas);
  std::fclose(stream);
  if (status == kReadOk) {
    classic.ok =
        CalculateScalings(nOld, nThetasNew, nThetasOld, newCommonParam, oldItemParam, newThetas,
                          oldThetas, sdNm1 ? 1 : 0, classic.slopes, classic.intercepts) == 0;
  }
  ReleaseScalingData(newNames, newItemParam, oldItemParam, newCommonParam, newThetas, oldThetas);
  return classic;
}

json RunJson(const std::vector<std::string>& args, int expectedStatus = 0) {
  std::vector<std::string> full = {"--format", "json"};
  full.insert(full.end(), args.begin(), args.end());
  const qztest::RunResult run = qztest::RunQzlink(full);
  EXPECT_EQ(run.status, expectedStatus) << run.err;
  return json::parse(run.out);
}

// The tokens of one line of qz's report after its label.
std::vector<std::string> ReportNumbers(const std::string& report, const std::string& label) {
  for (const std::string& line : qztest::SplitLines(report)) {
    if (line.rfind(label, 0) != 0) continue;
    std::istringstream in(line.substr(label.size()));
    std::vector<std::string> tokens;
    for (std::string token; in >> token;) tokens.push_back(token);
    return tokens;
  }
  return {};
}

std::string Printed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// --- generated inputs ------------------------------------------------------------------------

std::string Exact(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

enum class Thetas { absent, unweighted, weighted };

std::string ThetaSection(const char* header, Thetas kind, int n, std::mt19937& random) {
  if (kind == Thetas::absent) return "";
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> points(static_cast<std::size_t>(n));
  for (double& point : points) point = normal(random);
  std::string section = std::string(header) + "\n";
  double total = 0.0;
  for (double point : points) total += std::exp(-0.5 * point * point);
  for (double point : points) {
    section += Exact(point);
    if (kind == Thetas::weighted) section += " " + Exact(std::exp(-0.5 * point * point) / total);
    section += "\n";
  }
  return section;
}

// Two forms whose link items are the new ones carried by a random line plus noise, in shuffled
// order, with the ability sections asked for. Both weighted sections get the same length.
std::string GeneratedInput(std::mt19937& random, Thetas newKind, Thetas oldKind) {
  std::uniform_int_distribution<int> items(5, 30);
  const int nNew = items(random);
  std::uniform_int_distribution<int> common(3, nNew);
  const int nCommon = common(random);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double slope = 0.7 + 0.7 * uniform(random);
  const double intercept = -0.6 + 1.2 * uniform(random);
  std::vector<std::string> names;
  std::vector<double> a, b, c;
  std::string text = "generated input\n$Item_Parameters\n";
  for (int i = 0; i < nNew; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "I%03d", i);
    names.push_back(name);
    a.push_back(std::exp(0.3 * normal(random)));
    b.push_back(normal(random));
    c.push_back(0.3 * uniform(random));
    text +=
        names.back() + " " + Exact(a.back()) + " " + Exact(b.back()) + " " + Exact(c.back()) + "\n";
  }
  std::vector<int> order(static_cast<std::size_t>(nNew));
  for (int i = 0; i < nNew; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), random);
  text += "$Link_Item_Parameters\n";
  for (int k = 0; k < nCommon; ++k) {
    const auto i = static_cast<std::size_t>(order[static_cast<std::size_t>(k)]);
    text += names[i] + " " + Exact(a[i] / slope * std::exp(0.05 * normal(random))) + " " +
            Exact(slope * b[i] + intercept + 0.1 * normal(random)) + " " + Exact(c[i]) + "\n";
  }
  std::uniform_int_distribution<int> count(5, 30);
  const int nNewThetas = count(random);
  // An unweighted old scale of more than 200 points is sampled by the classic rules.
  const int nOldThetas = newKind == Thetas::weighted && oldKind == Thetas::weighted ? nNewThetas
                         : oldKind == Thetas::unweighted && uniform(random) < 0.5   ? 250
                                                                                    : count(random);
  text += ThetaSection("$Theta_Distribution", newKind, nNewThetas, random);
  text += ThetaSection("$Link_Theta_Distribution", oldKind, nOldThetas, random);
  return text;
}

// The examples, the inputs of the golden reports (thousands of points, sampled and binned) and
// generated inputs of every combination of ability sections.
std::vector<std::string> Inputs(const qztest::TempDir& dir) {
  std::vector<std::string> paths;
  for (const char* name :
       {"examples/forms.txt", "examples/forms_full.txt", "tests/golden/given_both.txt",
        "tests/golden/given_both_2000.txt", "tests/golden/given_grid.txt",
        "tests/golden/sampled_grid.txt", "tests/golden/sampled_grid_weighted_new.txt"}) {
    paths.push_back(qztest::SourcePath(name));
  }
  std::mt19937 random(8);
  const Thetas kinds[] = {Thetas::absent, Thetas::unweighted, Thetas::weighted};
  int n = 0;
  for (int round = 0; round < 3; ++round) {
    for (Thetas newKind : kinds) {
      for (Thetas oldKind : kinds) {
        paths.push_back(dir.Write("gen" + std::to_string(n++) + ".txt",
                                  GeneratedInput(random, newKind, oldKind)));
      }
    }
  }
  return paths;
}

TEST(QzlinkCommand, ClassicPointsGiveQzCoefficientsToTheBit) {
  qztest::TempDir dir;
  int index = 0;
  for (const std::string& path : Inputs(dir)) {
    const bool sdNm1 = index++ % 2 == 1;
    const ClassicCoefficients classic = Classic(path, sdNm1);
    ASSERT_TRUE(classic.ok) << path;
    std::vector<std::string> args = {"--classic-points", path};
    if (sdNm1) args.insert(args.begin(), {"--sd", "n-1"});
    const json doc = RunJson(args);
    std::vector<std::string> qzArgs = {path};
    if (sdNm1) qzArgs.insert(qzArgs.begin(), "-m1");
    const qztest::RunResult qz = qztest::RunQz(qzArgs);
    ASSERT_EQ(qz.status, 0) << qz.err;
    const std::vector<std::string> printedSlopes = ReportNumbers(qz.out, "Slope");
    const std::vector<std::string> printedIntercepts = ReportNumbers(qz.out, "Intercept");
    ASSERT_EQ(printedSlopes.size(), 4u) << qz.out;
    ASSERT_EQ(printedIntercepts.size(), 4u) << qz.out;
    for (int m = 0; m < 4; ++m) {
      const json& method = doc["methods"][kMethodKeys[m]];
      const std::string what = path + " " + kMethodKeys[m];
      // A slot the classic rules leave empty is a method that did not run, without coefficients.
      const bool ran = classic.slopes[m] != 0.0;
      if (ran) {
        EXPECT_EQ(method["slope"].get<double>(), classic.slopes[m]) << what;
        EXPECT_EQ(method["intercept"].get<double>(), classic.intercepts[m]) << what;
      } else {
        EXPECT_TRUE(method["slope"].is_null() && method["intercept"].is_null()) << what;
      }
      EXPECT_EQ(printedSlopes[static_cast<std::size_t>(m)], Printed(classic.slopes[m])) << what;
      EXPECT_EQ(printedIntercepts[static_cast<std::size_t>(m)], Printed(classic.intercepts[m]))
          << what;
      EXPECT_EQ(method["status"], ran ? "ran" : "not_run") << what;
    }
  }
}

TEST(QzlinkCommand, EveryJobCountGivesTheClassicBitsOnALargeFit) {
  // 40 items and 2,000 weighted points on each scale: enough work for the fits to share it out.
  const std::string path = qztest::SourcePath("tests/golden/given_both_2000.txt");
  const ClassicCoefficients classic = Classic(path, false);
  ASSERT_TRUE(classic.ok);
  for (const char* jobs : {"1", "2", "3", "8"}) {
    const json doc = RunJson({"--classic-points", "--jobs", jobs, path});
    for (int m = 0; m < 2; ++m) {
      const json& method = doc["methods"][kMethodKeys[m]];
      EXPECT_EQ(method["slope"].get<double>(), classic.slopes[m]) << kMethodKeys[m] << " " << jobs;
      EXPECT_EQ(method["intercept"].get<double>(), classic.intercepts[m])
          << kMethodKeys[m] << " " << jobs;
    }
  }
}

TEST(QzlinkCommand, DefaultsAgreeWhereTheClassicRulesRanAndUseTheQuadratureElsewhere) {
  qztest::TempDir dir;
  int quadratureRuns = 0;
  for (const std::string& path : Inputs(dir)) {
    const ClassicCoefficients classic = Classic(path, false);
    const json doc = RunJson({path});
    for (int m = 0; m < 4; ++m) {
      const json& method = doc["methods"][kMethodKeys[m]];
      const std::string what = path + " " + kMethodKeys[m];
      EXPECT_EQ(method["status"], "ran") << what;
      if (classic.slopes[m] != 0.0) {
        EXPECT_EQ(method["slope"].get<double>(), classic.slopes[m]) << what;
        EXPECT_EQ(method["intercept"].get<double>(), classic.intercepts[m]) << what;
        if (m < 2) {
          EXPECT_NE(method["points"], "quadrature") << what;
        }
      } else {
        EXPECT_EQ(method["points"], "quadrature") << what;
        EXPECT_EQ(method["point_count"], 41) << what;
        ++quadratureRuns;
      }
    }
  }
  EXPECT_GT(quadratureRuns, 10);
}

// --- the criteria the options choose, computed here ----------------------------------------

// The link items of examples/forms.txt (x) and their old-form estimates (y), in link order.
const qztest::Form kExampleNew = {
    {1.20, 1.40, 0.80, 1.10}, {-0.80, 0.65, 1.30, -1.45}, {0.20, 0.22, 0.15, 0.25}};
const qztest::Form kExampleOld = {
    {1.10, 1.25, 0.70, 1.00}, {-0.55, 0.95, 1.70, -1.20}, {0.19, 0.21, 0.16, 0.24}};

// forms.txt has no ability sections, so every fit runs on the default quadrature: each --D and
// direction against the plain criterion on it, minimised by Nelder-Mead.
TEST(QzlinkCommand, DAndEveryDirectionFitThePlainCriterion) {
  struct Case {
    const char* option;
    const char* direction;
    const char* key;
    bool useNew, useOld;
  };
  const Case cases[] = {{"--direction", "symmetric", "haebara", true, true},
                        {"--direction", "old", "haebara", false, true},
                        {"--direction", "new", "haebara", true, false},
                        {"--sl-direction", "old", "stocking_lord", false, true},
                        {"--sl-direction", "symmetric", "stocking_lord", true, true}};
  const qztest::WeightedPoints points = qztest::PlainQuadrature41();
  const std::string path = qztest::SourcePath("examples/forms.txt");
  for (const double D : {1.0, 1.7}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.option) + " " + c.direction + " --D " + Exact(D);
      const json fit = RunJson({"--D", Exact(D), c.option, c.direction, path})["methods"][c.key];
      ASSERT_EQ(fit["status"], "ran") << what;
      EXPECT_EQ(fit["direction"], c.direction) << what;
      EXPECT_EQ(fit["points"], "quadrature") << what;
      EXPECT_EQ(fit["point_count"], 41) << what;
      const bool haebara = std::string(c.key) == "haebara";
      const auto plain = [&](double A, double B) {
        return haebara ? qztest::PlainHaebara(kExampleNew, kExampleOld, points, points, A, B, D,
                                              c.useNew, c.useOld)
                       : qztest::PlainStockingLord(kExampleNew, kExampleOld, points, points, A, B,
                                                   D, c.useNew, c.useOld);
      };
      double A = 1.0, B = 0.0;
      qztest::NelderMead(plain, A, B);
      EXPECT_NEAR(fit["slope"].get<double>(), A, 1e-5) << what;
      EXPECT_NEAR(fit["intercept"].get<double>(), B, 1e-5) << what;
      const double value = plain(fit["slope"].get<double>(), fit["intercept"].get<double>());
      EXPECT_NEAR(fit["criterion"].get<double>(), value, 1e-12 * value) << what;
    }
  }
  const json fifteen = RunJson({"--quadrature", "15", path});
  EXPECT_EQ(fifteen["methods"]["haebara"]["point_count"], 15);
  EXPECT_EQ(fifteen["settings"]["quadrature_points"], 15);
}

// --- transform ------------------------------------------------------------------------------

// The section of `text` that `header` opens, header included.
std::string SectionOf(const std::string& text, const std::string& header) {
  const std::size_t start = text.find(header + "\n");
  const std::size_t end = text.find("\n$", start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

TEST(QzlinkCommand, MeanMeanTransformReadBackByQzGivesTheIdentity) {
  qztest::TempDir dir;
  const std::string input = qztest::SourcePath("examples/forms_full.txt");
  const std::string items = dir.File("items.txt");
  const qztest::RunResult run =
      qztest::RunQzlink({"--transform", "mm", "--items-out", items, input});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string carried = qztest::ReadFile(items);
  // Every item of $Item_Parameters, in file order.
  const std::vector<std::string> rows = qztest::SplitLines(carried);
  ASSERT_EQ(rows.size(), 6u) << carried;
  EXPECT_EQ(rows[0], "$Item_Parameters");
  EXPECT_EQ(rows[2].rfind("M02 ", 0), 0u);
  EXPECT_EQ(rows[5].rfind("M05 ", 0), 0u);

  const std::string original = qztest::ReadFile(input);
  const std::string relinked =
      dir.Write("relinked.txt", carried + SectionOf(original, "$Link_Item_Parameters"));
  const qztest::RunResult qz = qztest::RunQz({relinked});
  ASSERT_EQ(qz.status, 0) << qz.err;
  EXPECT_EQ(ReportNumbers(qz.out, "Slope").at(2), "1.000000") << qz.out;
  const std::string intercept = ReportNumbers(qz.out, "Intercept").at(2);
  EXPECT_TRUE(intercept == "0.000000" || intercept == "-0.000000") << qz.out;

  const json doc = RunJson({relinked});
  EXPECT_NEAR(doc["methods"]["mean_mean"]["slope"].get<double>(), 1.0, 1e-12);
  EXPECT_NEAR(doc["methods"]["mean_mean"]["intercept"].get<double>(), 0.0, 1e-12);
}

TEST(QzlinkCommand, TransformByAMethodThatDidNotRunExitsTwoAndWritesNothing) {
  qztest::TempDir dir;
  const std::string items = dir.File("items.txt");
  const std::string output = dir.File("out.json");
  const qztest::RunResult run =
      qztest::RunQzlink({"--classic-points", "--transform", "sl", "--items-out", items, "-o",
                         output, qztest::SourcePath("examples/forms.txt")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Stocking-Lord did not run"), std::string::npos) << run.err;
  EXPECT_FALSE(qztest::FileExists(items));
  EXPECT_FALSE(qztest::FileExists(output));
}

// --- check and input failures ---------------------------------------------------------------

TEST(QzlinkCommand, CheckPrintsEveryProblemWithItsLine) {
  qztest::TempDir dir;
  const std::string bad =
      dir.Write("bad.txt",
                "$Item_Parameters\nITEM000012 1 0.5 0.2\nM01 1 0\n\nM02 1 0 0.2\n"
                "$Link_Item_Parameters\nM01 1 0 0.2\n");
  const qztest::RunResult run = qztest::RunQzlink({"--check", bad});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.empty());
  const std::vector<std::string> lines = qztest::SplitLines(run.err);
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_EQ(lines[0].rfind("qzlink: " + bad + ":2: warning: the item name 'ITEM000012'", 0), 0u)
      << lines[0];
  EXPECT_EQ(
      lines[1].rfind("qzlink: " + bad + ":3: the row of $Item_Parameters gives 2 of the 3", 0), 0u);
  EXPECT_EQ(lines[2].rfind("qzlink: " + bad + ":4: blank line inside $Item_Parameters", 0), 0u);

  const qztest::RunResult good =
      qztest::RunQzlink({"--check", qztest::SourcePath("examples/forms_full.txt")});
  EXPECT_EQ(good.status, 0);
  EXPECT_TRUE(good.out.empty());
  EXPECT_TRUE(good.err.empty());
}

// Each kind of problem through the command: its line, whether it is a warning, the status of
// --check, and the same warnings from a plain run.
TEST(QzlinkCommand, CheckFindsEachKindOfProblemAtItsLine) {
  struct Case {
    const char* what;
    std::string input;
    std::string where;  // ":LINE: " or ": " for the input as a whole, then "warning: " for one
    std::string says;
    int status;  // of --check
  };
  const std::string items = "$Item_Parameters\nM01 1.2 -0.8 0.2\nM02 0.95 0.1 0.18\n";
  const std::string links = "$Link_Item_Parameters\nM01 1.1 -0.55 0.19\nM02 1 0.3 0.2\n";
  const std::string thetas = "$Theta_Distribution\n-1 0.3\n0 0.4\n1 0.3\n";
  const std::vector<Case> cases = {
      {"blank line in a section", items + "\nM03 1 0 0.2\n" + links, ":4: ", "blank line inside",
       1},
      {"blank line that ends a section", items + "\n" + links,
       ":4: ", "warning: 1 blank line(s) at the end of $Item_Parameters", 0},
      {"row without enough numbers", "$Item_Parameters\nM01 1.2\nM02 1 0 0\n" + links,
       ":2: ", "gives 1 of the 3 numbers", 1},
      {"link item without namesake", items + links + "M03 1 0 0.2\n",
       ":7: ", "'M03' has no namesake", 1},
      {"missing section", links, ": ", "no $Item_Parameters section", 1},
      {"unknown header that ends the reading", items + "$Link_Items\n" + links,
       ":4: ", "'$Link_Items' is of no known kind", 1},
      {"weighted distributions of different length",
       items + links + thetas + "$Link_Theta_Distribution\n-1 0.5\n1 0.5\n",
       ":11: ", "different lengths", 1},
      {"CRLF line ends", "$Item_Parameters\r\nM01 1.2 -0.8 0.2\r\n" + links,
       ":1: ", "CRLF line ends", 1},
      {"byte-order mark", "\xEF\xBB\xBF" + items + links, ":1: ", "byte-order mark", 1},
      {"name longer than 8 bytes", items + "ITEM000012 1 0.5 0.2\n" + links,
       ":4: warning: ", "'ITEM000012' is longer than 8 bytes", 0},
      {"names alike in their first 8 bytes",
       items + "LONGNAME1 1 0 0.2\nLONGNAME2 1 0 0.2\n" + links,
       ":5: warning: ", "in its first 8 bytes", 0},
      {"link item whose namesake appears twice", items + "M02 2 0 0.2\n" + links,
       ":7: warning: ", "has 2 namesakes", 0},
  };
  qztest::TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write("input.txt", c.input);
    const qztest::RunResult check = qztest::RunQzlink({"--check", path});
    EXPECT_EQ(check.status, c.status) << c.what << "\n" << check.err;
    EXPECT_TRUE(check.out.empty()) << c.what;
    bool found = false;
    for (const std::string& line : qztest::SplitLines(check.err)) {
      found = found || (line.rfind("qzlink: " + path + c.where, 0) == 0 &&
                        line.find(c.says) != std::string::npos);
    }
    EXPECT_TRUE(found) << c.what << "\n" << check.err;
    if (c.status != 0) continue;
    const qztest::RunResult plain = qztest::RunQzlink({"--format", "csv", path});
    EXPECT_EQ(plain.status, 0) << c.what << "\n" << plain.err;
    EXPECT_EQ(plain.err, check.err) << c.what;
  }
}

TEST(QzlinkCommand, PlainRunPrintsWarningsAndReadFailuresOnStandardError) {
  qztest::TempDir dir;
  const std::string warned =
      dir.Write("warned.txt",
                "$Item_Parameters\nM01 1.2 -0.8 0.2\nM01 1 0 0.2\nM02 1 0 0.2\n"
                "$Link_Item_Parameters\nM01 1.1 -0.5 0.2\nM02 1 0.1 0.2\n");
  const qztest::RunResult run = qztest::RunQzlink({"--format", "json", warned});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(warned + ":3: warning:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(warned + ":6: warning:"), std::string::npos) << run.err;
  const json doc = json::parse(run.out);
  ASSERT_EQ(doc["warnings"].size(), 2u);
  EXPECT_EQ(doc["warnings"][0]["line"], 3);

  // Weighted distributions of different lengths: a warning to a plain run, which fails Haebara
  // only and writes the other methods.
  const std::string counts = dir.Write(
      "counts.txt", qztest::FullExampleInput() + "$Link_Theta_Distribution\n-1 0.5\n1 0.5\n");
  const qztest::RunResult partly = qztest::RunQzlink({"--format", "json", counts});
  EXPECT_EQ(partly.status, 1);
  EXPECT_NE(partly.err.find(counts + ":25: warning: the weighted ability distributions"),
            std::string::npos)
      << partly.err;
  const json linked = json::parse(partly.out);
  EXPECT_EQ(linked["methods"]["haebara"]["status"], "failed");
  EXPECT_EQ(linked["methods"]["stocking_lord"]["status"], "ran");

  const std::string broken = dir.Write("broken.txt", "$Item_Parameters\nM01 1 0 0.2\n");
  const qztest::RunResult failed = qztest::RunQzlink({broken});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(failed.out.empty());
  EXPECT_EQ(failed.err.rfind("qzlink: " + broken + ": no $Link_Item_Parameters section", 0), 0u)
      << failed.err;

  const qztest::RunResult absent = qztest::RunQzlink({dir.File("absent.txt")});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.err, "qzlink: " + dir.File("absent.txt") +
                            ": cannot be opened: No such file or directory\n");
}

TEST(QzlinkCommand, StandardInputReadsLikeTheFile) {
  const std::string path = qztest::SourcePath("examples/forms_full.txt");
  const qztest::RunResult fromFile = qztest::RunQzlink({"--format", "csv", path});
  const qztest::RunResult fromPipe =
      qztest::RunQzlink({"--format", "csv", "-"}, qztest::FullExampleInput());
  EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
  EXPECT_EQ(fromPipe.out, fromFile.out);
  const qztest::RunResult json = qztest::RunQzlink({"--format", "json", "-"}, "");
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err.rfind("qzlink: -: the input is empty", 0), 0u) << json.err;
}

// --- failed fits and outputs ----------------------------------------------------------------

// forms_full.txt with the old form's items made alike and steep: the Stocking-Lord fit's line
// search breaks down, the other methods run.
std::string BreakdownInput() {
  std::string text = qztest::FullExampleInput();
  const std::string links = SectionOf(text, "$Link_Item_Parameters");
  std::string steep = "$Link_Item_Parameters\n";
  for (const char* name : {"M01", "M03", "M04", "M05"}) steep += std::string(name) + " 8 0.3 0.2\n";
  return text.replace(text.find(links), links.size(), steep);
}

// Inputs that are no file: a device may read without end (its copy would fill the disk); each
// ends at once with a message, as INPUT and as the old form.
TEST(QzlinkCommand, ADeviceOrADirectoryAsInputEndsAtOnceWithAMessage) {
  qztest::TempDir dir;
  const std::string input = qztest::SourcePath("examples/forms.txt");
  struct Case {
    std::string file;
    std::string says;
  };
  for (const Case& c : std::vector<Case>{{"/dev/zero", "/dev/zero: is a device, not an input file"},
                                         {"/dev/null", "/dev/null: is a device, not an input file"},
                                         {dir.path(), "is a directory, not an input file"}}) {
    const qztest::RunResult run = qztest::RunQzlink({c.file}, "", "", 10);
    EXPECT_FALSE(run.timedOut) << c.file;
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    const qztest::RunResult old =
        qztest::RunQzlink({"--equate", "tse", "--old-form", c.file, input}, "", "", 10);
    EXPECT_FALSE(old.timedOut) << c.file;
    EXPECT_EQ(old.status, 1) << c.file;
    EXPECT_NE(old.err.find(c.says), std::string::npos) << old.err;
  }
}

TEST(QzlinkCommand, AFailedFitLeavesTheOtherMethodsWritten) {
  qztest::TempDir dir;
  const std::string input = dir.Write("breakdown.txt", BreakdownInput());
  const std::string output = dir.File("out.json");
  const qztest::RunResult run = qztest::RunQzlink({"--format", "json", "-o", output, input});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Stocking-Lord failed: "), std::string::npos) << run.err;
  const json doc = json::parse(qztest::ReadFile(output));
  EXPECT_EQ(doc["methods"]["stocking_lord"]["status"], "failed");
  EXPECT_FALSE(doc["methods"]["stocking_lord"]["reason"].get<std::string>().empty());
  // The ended fit has no result: no criterion, gradient or iteration count that could pass for a
  // perfect fit, in JSON or CSV.
  const json& ended = doc["methods"]["stocking_lord"];
  EXPECT_TRUE(ended["criterion"].is_null());
  EXPECT_TRUE(ended["gradient"]["intercept"].is_null());
  EXPECT_TRUE(ended["gradient"]["slope"].is_null());
  EXPECT_TRUE(ended["iterations"].is_null());
  const qztest::RunResult csv = qztest::RunQzlink({"--format", "csv", input});
  EXPECT_NE(csv.out.find("\nstocking_lord,failed,Roundoff problem in lnsrch.,,,given,5,old,,,,\n"),
            std::string::npos)
      << csv.out;
  for (const char* key : {"haebara", "mean_mean"}) {
    EXPECT_EQ(doc["methods"][key]["status"], "ran") << key;
  }
  // The old b are all 0.3: Mean/Sigma's A would be 0, which it does not report as a result.
  EXPECT_EQ(doc["methods"]["mean_sigma"]["status"], "failed");
  // The moment methods as computed here: Mean/Mean slope = mean a new / mean a old.
  EXPECT_DOUBLE_EQ(doc["methods"]["mean_mean"]["slope"].get<double>(), 1.125 / 8.0);

  // Items are not carried by a fit that failed.
  const std::string items = dir.File("items.txt");
  const qztest::RunResult transform =
      qztest::RunQzlink({"--transform", "sl", "--items-out", items, input});
  EXPECT_EQ(transform.status, 1);
  EXPECT_NE(transform.err.find("Stocking-Lord failed ("), std::string::npos) << transform.err;
  EXPECT_FALSE(qztest::FileExists(items));
  EXPECT_TRUE(transform.out.empty());
}

// Common items whose b are all equal on the new form: Mean/Sigma divides by their sd of 0. Its
// coefficients are not reported as a result (a NaN slope with status 0): it failed, and says why.
TEST(QzlinkCommand, AMomentMethodWithoutFiniteCoefficientsFailsAndSaysWhy) {
  qztest::TempDir dir;
  const std::string input = dir.Write("equal-b.txt",
                                      "$Item_Parameters\n"
                                      "E1 0.8 0.35 0.2\nE2 1.3 0.35 0.1\nE3 1.1 0.35 0.25\n"
                                      "$Link_Item_Parameters\n"
                                      "E1 0.9 0.1 0.2\nE2 1.2 0.7 0.1\nE3 1.0 0.4 0.25\n");
  const qztest::RunResult run = qztest::RunQzlink({"--format", "json", input});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Mean/Sigma failed: the common items' b on the new form are all equal"),
            std::string::npos)
      << run.err;
  const json doc = json::parse(run.out);
  EXPECT_EQ(doc["methods"]["mean_sigma"]["status"], "failed");
  for (const char* key : {"stocking_lord", "haebara", "mean_mean"}) {
    EXPECT_EQ(doc["methods"][key]["status"], "ran") << key;
  }
  // Mean/Mean as computed here: A = mean a new / mean a old, B = mean b old - A mean b new.
  const double A = (0.8 + 1.3 + 1.1) / (0.9 + 1.2 + 1.0);
  EXPECT_DOUBLE_EQ(doc["methods"]["mean_mean"]["slope"].get<double>(), A);
  EXPECT_NEAR(doc["methods"]["mean_mean"]["intercept"].get<double>(),
              (0.1 + 0.7 + 0.4) / 3 - A * 0.35, 1e-12);
  const std::string items = dir.File("items.txt");
  const qztest::RunResult transform =
      qztest::RunQzlink({"--transform", "ms", "--items-out", items, input});
  EXPECT_EQ(transform.status, 1);
  EXPECT_FALSE(qztest::FileExists(items));
}

TEST(QzlinkCommand, OutputFilesAreNeverPartial) {
  qztest::TempDir dir;
  const std::string output = dir.Write("out.txt", "the results of an earlier run\n");
  const std::string broken = dir.Write("broken.txt", "$Item_Parameters\nM01 1 0\n");
  EXPECT_EQ(qztest::RunQzlink({"-o", output, broken}).status, 1);
  EXPECT_EQ(qztest::ReadFile(output), "the results of an earlier run\n");

  const std::string input = qztest::SourcePath("examples/forms_full.txt");
  const qztest::RunResult full = qztest::RunQzlink({"-o", "/dev/full", input});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("/dev/full: could not be written"), std::string::npos) << full.err;
  // One output that cannot be written leaves the others as they were too.
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::string missing = dir.File("no/such/dir/file");
  for (const Case& c : std::vector<Case>{
           {{"--transform", "mm", "--items-out", "/dev/full"}, "/dev/full: the carried items"},
           {{"--transform", "mm", "--items-out", missing}, "cannot be opened for writing"},
           {{"--html", missing}, "the HTML report could not be written"}}) {
    std::vector<std::string> args = {"-o", output, input};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const qztest::RunResult run = qztest::RunQzlink(args);
    EXPECT_EQ(run.status, 1) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(qztest::ReadFile(output), "the results of an earlier run\n") << c.says;
    // Nor is anything printed when the results were to go to standard output.
    args.erase(args.begin(), args.begin() + 2);
    const qztest::RunResult toStdout = qztest::RunQzlink(args);
    EXPECT_EQ(toStdout.status, 1) << c.says;
    EXPECT_TRUE(toStdout.out.empty()) << c.says;
  }
  // Two outputs on one file would keep only the last: refused before anything is read.
  const qztest::RunResult shared = qztest::RunQzlink(
      {"-o", output, "--transform", "mm", "--items-out", dir.path() + "/./out.txt", input});
  EXPECT_EQ(shared.status, 2);
  EXPECT_NE(shared.err.find("-o and --items-out name the same file"), std::string::npos)
      << shared.err;
  EXPECT_EQ(qztest::ReadFile(output), "the results of an earlier run\n");
  // Nor is the input overwritten by the results.
  const std::string own = dir.Write("own.txt", qztest::FullExampleInput());
  const qztest::RunResult overInput = qztest::RunQzlink({"--html", own, own});
  EXPECT_EQ(overInput.status, 2);
  EXPECT_NE(overInput.err.find("--html names the file that INPUT reads"), std::string::npos)
      << overInput.err;
  EXPECT_EQ(qztest::ReadFile(own), qztest::FullExampleInput());
  const std::string link = dir.File("own-link.txt");
  ASSERT_EQ(::link(own.c_str(), link.c_str()), 0);
  EXPECT_EQ(qztest::RunQzlink({"-o", link, own}).status, 2);
  EXPECT_EQ(qztest::ReadFile(own), qztest::FullExampleInput());

  const qztest::RunResult noDir = qztest::RunQzlink({"-o", dir.File("no/such/out.txt"), input});
  EXPECT_EQ(noDir.status, 1);
  EXPECT_FALSE(qztest::FileExists(dir.File("no")));

  qztest::ChildSetup toFull;
  toFull.stdoutPath = "/dev/full";
  const qztest::RunResult stdoutFull = qztest::RunQzlink({input}, "", "", 60, toFull);
  EXPECT_EQ(stdoutFull.status, 1);
  EXPECT_NE(stdoutFull.err.find("standard output could not be written"), std::string::npos);

  // A successful run replaces the file whole.
  ASSERT_EQ(qztest::RunQzlink({"--format", "csv", "-o", output, input}).status, 0);
  EXPECT_EQ(qztest::ReadFile(output), qztest::RunQzlink({"--format", "csv", input}).out);
}

// A run started with standard output closed: the file the run opens next must not take its
// descriptor, or the results meant for standard output would land in the HTML report.
TEST(QzlinkCommand, AClosedStandardOutputFailsAndLeavesTheOtherFilesAlone) {
  qztest::TempDir dir;
  const std::string html = dir.File("report.html");
  qztest::ChildSetup closed;
  closed.closeStdout = true;
  const qztest::RunResult run = qztest::RunQzlink(
      {"--html", html, qztest::SourcePath("examples/forms_full.txt")}, "", "", 60, closed);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("standard output could not be written"), std::string::npos) << run.err;
  EXPECT_EQ(qztest::DirectoryListing(dir.path()), std::vector<std::string>{});
}

// Past the file-size limit a write fails (SIGXFSZ would end the process and leave the temporary
// file): status 1, a message, and neither the output nor a temporary file in the folder.
TEST(QzlinkCommand, TheFileSizeLimitFailsTheWriteAndLeavesNoTemporaryFile) {
  qztest::TempDir dir;
  qztest::ChildSetup limited;
  limited.fileSizeLimit = 100;
  for (const std::vector<std::string>& outputs : std::vector<std::vector<std::string>>{
           {"-o", "out.json"}, {"--html", "report.html"}, {"-o", "out.json", "--html", "r.html"}}) {
    std::vector<std::string> args = {"--format", "json",
                                     qztest::SourcePath("examples/forms_full.txt")};
    args.insert(args.end(), outputs.begin(), outputs.end());
    const qztest::RunResult run = qztest::RunQzlink(args, "", dir.path(), 60, limited);
    EXPECT_EQ(run.signal, 0) << outputs[0];
    EXPECT_EQ(run.status, 1) << outputs[0];
    EXPECT_NE(run.err.find("could not be written"), std::string::npos) << run.err;
    EXPECT_EQ(qztest::DirectoryListing(dir.path()), std::vector<std::string>{}) << outputs[0];
  }
}

// A signal that arrives while the output files are put in place (the shim sends it as the first
// temporary file is synced) takes effect once every one of them is: the run ends by the signal,
// each file holds its whole new contents, no temporary file is left.
TEST(QzlinkCommand, ASignalWhileTheFilesArePutInPlaceLeavesNoTemporaryFile) {
#ifndef QZ_SIGNAL_IN_SYNC
  GTEST_SKIP() << "no signal shim in sanitizer builds";
#else
  const std::string input = qztest::SourcePath("examples/forms_full.txt");
  const std::string csv = qztest::RunQzlink({"--format", "csv", input}).out;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signalNumber);
    qztest::TempDir dir;
    dir.Write("out.csv", "the results of an earlier run\n");
    qztest::RunResult run;
    {
      const qztest::ScopedEnv preload("LD_PRELOAD", QZ_SIGNAL_IN_SYNC);
      const qztest::ScopedEnv signal("QZ_SIGNAL_IN_SYNC", std::to_string(signalNumber));
      run = qztest::RunQzlink({"--format", "csv", "-o", "out.csv", "--html", "report.html", input},
                              "", dir.path());
    }
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, signalNumber) << "status " << run.status << "\n" << run.err;
    EXPECT_EQ(qztest::ReadFile(dir.File("out.csv")), csv);
    EXPECT_NE(qztest::ReadFile(dir.File("report.html")).find("</html>"), std::string::npos);
    // Every output in place (the CSV run's settings and warnings tables beside out.csv), no
    // temporary left.
    EXPECT_EQ(qztest::DirectoryListing(dir.path()),
              (std::vector<std::string>{"out.csv", "out.settings.csv", "out.warnings.csv",
                                        "report.html"}));
  }
#endif
}

TEST(QzlinkCommand, UsageErrorsExitTwoWithAHint) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--nope", "x"}, {"--format", "xml", "x"}}) {
    const qztest::RunResult run = qztest::RunQzlink(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Run with --help"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
  const qztest::RunResult help = qztest::RunQzlink({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: qzlink [OPTIONS] [INPUT]"), std::string::npos) << help.out;
}

// Every line qzlink prints on standard error is its own: "qzlink: " first, whatever went
// wrong (an input's problems keep their FILE:LINE after it), and a misuse of the command line
// ends with the hint.
TEST(QzlinkCommand, EveryMessageOnStandardErrorStartsWithTheProgramName) {
  qztest::TempDir dir;
  const std::string input = qztest::SourcePath("examples/forms_full.txt");
  const std::string warned =
      dir.Write("warned.txt",
                "$Item_Parameters\nM01 1.2 -0.8 0.2\nM01 1 0 0.2\nM02 1 0 0.2\n"
                "$Link_Item_Parameters\nM01 1.1 -0.5 0.2\nM02 1 0.1 0.2\n");
  const std::string bad = dir.Write("bad.txt", "$Item_Parameters\nM01 1 0\n\nM02 1 0 0\n");
  const std::string breakdown = dir.Write("breakdown.txt", BreakdownInput());
  const std::string oldForm = dir.Write("old.txt", "$Item_Parameters\nX01 1 0 0.2\n");
  const std::string nothere = dir.File("nothere.txt");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;   // how one line of standard error begins
    bool hint = false;  // a misuse of the command line: the last line is the hint to --help
  };
  const std::vector<Case> cases = {
      {{nothere}, 1, "qzlink: " + nothere + ": cannot be opened: No such file or directory"},
      {{"--check", bad}, 1, "qzlink: " + bad + ":3: blank line inside $Item_Parameters"},
      {{"--format", "csv", warned},
       0,
       "qzlink: " + warned + ":6: warning: the link item 'M01' has 2 "},
      {{"--format", "csv", breakdown}, 1, "qzlink: Stocking-Lord failed: "},
      {{"-o", "/dev/full", input}, 1, "qzlink: /dev/full: could not be written"},
      {{"--classic-points", "--transform", "sl", "--items-out", dir.File("items.txt"),
        qztest::SourcePath("examples/forms.txt")},
       2,
       "qzlink: --transform: Stocking-Lord did not run ("},
      {{"--equate", "tse", "--old-form", nothere, input},
       1,
       "qzlink: " + nothere + ": cannot be opened: No such file or directory"},
      {{"--equate", "tse", "--old-form", oldForm, input},
       1,
       "qzlink: --equate: the old form lacks these link items: M01, M03, M04, M05; nothing was "
       "written"},
      {{"-o", input, input}, 2, "qzlink: -o names the file that INPUT reads: ", true},
      {{"--jobs", "abc", input},
       2,
       "qzlink: --jobs: abc is not a whole number from 1 to 1024",
       true},
  };
  for (const Case& c : cases) {
    const qztest::RunResult run = qztest::RunQzlink(c.args);
    EXPECT_EQ(run.status, c.status) << c.says << "\n" << run.err;
    const std::vector<std::string> lines = qztest::SplitLines(run.err);
    ASSERT_FALSE(lines.empty()) << c.says;
    bool said = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      said = said || lines[i].rfind(c.says, 0) == 0;
      if (c.hint && i + 1 == lines.size()) {
        EXPECT_EQ(lines[i], "Run with --help for more information.") << c.says;
        continue;
      }
      EXPECT_EQ(lines[i].rfind("qzlink: ", 0), 0u) << lines[i];
    }
    EXPECT_TRUE(said) << c.says << "\n" << run.err;
  }
}

TEST(QzlinkCommand, EveryFuzzInputEndsInAResultOrAMessage) {
  for (const char* folder : {"tests/fuzz/corpus", "tests/fuzz/regressions"}) {
    const std::string path = qztest::SourcePath(folder);
    if (!std::filesystem::is_directory(path)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      const std::string input = entry.path().string();
      const qztest::RunResult run = qztest::RunQzlink({"--format", "json", input}, "", "", 30);
      ASSERT_FALSE(run.timedOut) << input;
      EXPECT_EQ(run.signal, 0) << input;
      EXPECT_TRUE(run.status == 0 || run.status == 1) << input << ": " << run.status;
      if (run.status == 1) {
        EXPECT_FALSE(run.err.empty()) << input;
      }
      if (run.out.empty()) continue;
      // Whatever was written is one whole JSON document with all four methods.
      const json doc = json::parse(run.out);
      EXPECT_EQ(doc["methods"].size(), 4u) << input;
    }
  }
}

}  // namespace
