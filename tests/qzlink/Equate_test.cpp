// Tests of qzlink --equate: its options, and the real command on the shipped forms and on small
// constructed ones, its numbers against plain computations, and every failure with status 1 and
// nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../link/EquatingFixtures.h"
#include "TestSupport.h"
#include "link/input/ReadInput.h"
#include "qzlink/Options.h"

namespace {

using nlohmann::json;

constexpr double kIdentityTolerance = 1e-9;
constexpr double kBisectionTolerance = 1e-9;

// Runs ParseOptions on a list of arguments as main would, with the program name put in as argv[0].
// The result is -1 when the options are good and the run should go on, and otherwise the exit
// status. The pointers in `argv` refer to the strings in `args`, so `args` must not change after
// they are taken.
int Parse(std::vector<std::string> args, qz::CommandOptions& options, std::string* err = nullptr) {
  args.insert(args.begin(), "qzlink");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out, errors;
  const int status =
      qz::ParseOptions(static_cast<int>(argv.size()), argv.data(), options, out, errors);
  if (err != nullptr) *err = errors.str();
  return status;
}

// Parses into a fresh CommandOptions for each command line, so a setting from one cannot hide a
// default that is missing in the next.
TEST(EquateOptions, ReachTheirSettings) {
  qz::CommandOptions options;
  ASSERT_EQ(Parse({"--equate", "both", "--old-form", "old.txt", "new.txt"}, options), -1);
  ASSERT_TRUE(options.equating.has_value());
  EXPECT_TRUE(options.equating->settings.trueScore);
  EXPECT_TRUE(options.equating->settings.observedScore);
  EXPECT_EQ(options.equating->oldForm, "old.txt");
  // Neither --method nor --synthetic was given, so these are the defaults: Stocking-Lord and equal
  // weights for the two groups.
  EXPECT_EQ(options.equating->method, qz::Method::stockingLord);
  EXPECT_EQ(options.equating->settings.syntheticWeight, 0.5);
  EXPECT_EQ(qz::EquateRequestOf(options).settings.D, 1.7) << "the link's D";

  qz::CommandOptions chosen;
  ASSERT_EQ(Parse({"--equate", "ose", "--old-form", "-", "--method", "hb", "--synthetic", "0.3",
                   "--D", "1.0", "--format", "json", "new.txt"},
                  chosen),
            -1);
  EXPECT_FALSE(chosen.equating->settings.trueScore);
  EXPECT_TRUE(chosen.equating->settings.observedScore);
  EXPECT_EQ(chosen.equating->method, qz::Method::haebara);
  EXPECT_EQ(chosen.equating->settings.syntheticWeight, 0.3);
  EXPECT_EQ(qz::EquateRequestOf(chosen).settings.D, 1.0);

  qz::CommandOptions tse;
  ASSERT_EQ(Parse({"--equate", "tse", "--old-form", "o", "--method", "mm", "n"}, tse), -1);
  EXPECT_TRUE(tse.equating->settings.trueScore);
  EXPECT_FALSE(tse.equating->settings.observedScore);
  EXPECT_EQ(tse.equating->method, qz::Method::meanMean);

  qz::CommandOptions plain;
  ASSERT_EQ(Parse({"new.txt"}, plain), -1);
  // An empty optional is what marks a plain linking run, so the parser must not fill it without
  // --equate.
  EXPECT_FALSE(plain.equating.has_value());

  qz::CommandOptions diagnosed;
  ASSERT_EQ(Parse({"--equate", "both", "--old-form", "o", "--jackknife", "--jobs", "2", "--html",
                   "r.html", "n"},
                  diagnosed),
            -1);
  EXPECT_TRUE(diagnosed.diagnostics.jackknife);
  EXPECT_EQ(diagnosed.jobs, 2);
  // There is one --jackknife flag for both uses: it is set among the diagnostics options and
  // EquateRequestOf has to carry it into the equating.
  EXPECT_TRUE(qz::EquateRequestOf(diagnosed).jackknife);
  EXPECT_EQ(diagnosed.html, "r.html");
}

TEST(EquateOptions, MisusesExitWithUsageStatus) {
  // In order: --equate without its old form, equating options without --equate, an unknown kind
  // and an unknown method, weights outside 0 to 1, options of the linking that do not go with
  // equating, and standard input asked for twice, which could be read only once.
  const std::vector<std::vector<std::string>> cases = {
      {"--equate", "both", "new.txt"},
      {"--old-form", "old.txt", "new.txt"},
      {"--method", "hb", "new.txt"},
      {"--synthetic", "0.2", "new.txt"},
      {"--equate", "all", "--old-form", "old.txt", "new.txt"},
      {"--equate", "tse", "--old-form", "old.txt", "--method", "xx", "new.txt"},
      {"--equate", "ose", "--old-form", "old.txt", "--synthetic", "1.5", "new.txt"},
      {"--equate", "ose", "--old-form", "old.txt", "--synthetic", "-0.1", "new.txt"},
      {"--equate", "tse", "--old-form", "old.txt", "--check", "new.txt"},
      {"--equate", "tse", "--old-form", "old.txt", "--transform", "sl", "--items-out", "i",
       "new.txt"},
      {"--equate", "tse", "--old-form", "old.txt", "--drift", "sl", "new.txt"},
      {"--equate", "tse", "--old-form", "old.txt", "--starts", "3", "new.txt"},
      {"--equate", "tse", "--old-form", "-", "-"},
  };
  for (const std::vector<std::string>& args : cases) {
    qz::CommandOptions options;
    std::string err;
    // Printing the first two arguments is enough to tell most cases apart, and no case has fewer
    // than two.
    EXPECT_EQ(Parse(args, options, &err), qz::kExitUsage) << args[0] << " " << args[1];
    EXPECT_FALSE(err.empty());
  }
}

std::string Example(const std::string& name) { return qztest::SourcePath("examples/" + name); }

// Reads the items straight through the library, so that expected values do not depend on the
// command's output. A file that cannot be opened gives an empty vector, so check the size before
// indexing.
std::vector<qz::Item> ItemsOfFile(const std::string& path) {
  std::vector<qz::Item> items;
  std::FILE* stream = std::fopen(path.c_str(), "r");
  if (stream == nullptr) return items;
  qz::ReadOldForm(stream, items);  // the first $Item_Parameters section of any sectioned file
  std::fclose(stream);
  return items;
}

// Recomputes every row of the conversion from the items and the reported coefficients. A raw score
// x is turned into an ability on the new form's curve, carried to the old scale, and read off the
// old form's curve.
TEST(Equate, ExampleTrueScoresAreTheOldCurveAtTheBisectedAbility) {
  const qztest::RunResult run =
      qztest::RunQzlink({"--equate", "both", "--old-form", Example("old_form.txt"), "--format",
                         "json", Example("new_form.txt")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const json document = json::parse(run.out);
  // The coefficients are the plain run's Stocking-Lord ones.
  const qztest::RunResult plain = qztest::RunQzlink({"--format", "json", Example("new_form.txt")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const json linking = json::parse(plain.out);
  const double slope = document["slope"].get<double>();
  const double intercept = document["intercept"].get<double>();
  // Equating must reuse the linking's own fit, so the coefficients have to match to the last bit
  // and no tolerance is given.
  EXPECT_EQ(slope, linking["methods"]["stocking_lord"]["slope"].get<double>());
  EXPECT_EQ(intercept, linking["methods"]["stocking_lord"]["intercept"].get<double>());

  const std::vector<qz::Item> newItems = ItemsOfFile(Example("new_form.txt"));
  const std::vector<qz::Item> oldItems = ItemsOfFile(Example("old_form.txt"));
  ASSERT_EQ(newItems.size(), 30u);
  ASSERT_EQ(oldItems.size(), 30u);
  // The sums of the c parameters are the lower limits of the two true-score curves. No ability
  // gives a true score at or below that sum, which is why low scores need a rule of their own.
  double chanceNew = 0.0;
  double chanceOld = 0.0;
  for (const qz::Item& item : newItems) chanceNew += item.c;
  for (const qz::Item& item : oldItems) chanceOld += item.c;
  const json& rows = document["conversion"];
  // 30 items scored 0 or 1 give the 31 scores 0 to 30.
  ASSERT_EQ(rows.size(), 31u);
  for (int x = 0; x <= 30; x++) {
    const json& row = rows[static_cast<std::size_t>(x)];
    const double trueScore = row["true_score"].get<double>();
    // The curve approaches 30 but does not reach it at a finite ability, so the top score is set
    // to the old form's top score and has to be tested before the curve branch.
    if (x == 30) {
      EXPECT_EQ(row["rule"], "perfect");
      EXPECT_EQ(trueScore, 30.0);
    } else if (x <= chanceNew) {
      EXPECT_EQ(row["rule"], "linear") << x;
      // A straight line from 0 at score 0 to chanceOld at chanceNew, where it meets the lower end
      // of the curve. With sums of 6 and 5, for example, score 3 would become 2.5.
      EXPECT_NEAR(trueScore, x * chanceOld / chanceNew, 1e-12) << x;
    } else {
      EXPECT_EQ(row["rule"], "curve") << x;
      // theta on the new scale by bisection of the new form's own curve, then on the old scale.
      const double thetaNew = qztest::BisectTrueScore(newItems, x, 1.7);
      // The link's coefficients carry abilities from the new scale to the old one. Leaving this
      // step out would read the old curve at the wrong place.
      const double theta = slope * thetaNew + intercept;
      EXPECT_NEAR(row["theta"].get<double>(), theta, kBisectionTolerance) << x;
      EXPECT_NEAR(trueScore, qztest::PlainTrueScore(oldItems, theta, 1.7), kBisectionTolerance)
          << x;
    }
    // The rounding goes half up after a clamp to the form's range: 12.5 becomes 13, 12.49 becomes
    // 12, and a value above 30 stays at 30.
    EXPECT_EQ(row["true_score_rounded"].get<int>(),
              static_cast<int>(std::floor(std::min(std::max(trueScore, 0.0), 30.0) + 0.5)));
  }
  // Both distributions are probability distributions over their forms' scores.
  for (const char* form : {"new_form", "old_form"}) {
    const std::vector<double> f = document["distributions"][form].get<std::vector<double>>();
    ASSERT_EQ(f.size(), 31u);
    double total = 0.0;
    for (double p : f) total += p;
    EXPECT_NEAR(total, 1.0, 1e-12) << form;
  }
  // The example's new group has no distribution the equating takes from the input, so the 41
  // default quadrature points stand in for it.
  EXPECT_EQ(document["population"]["new_group"]["source"], "quadrature");
  EXPECT_EQ(document["population"]["new_group"]["points"], 41);
}

// Any change to the table's layout or numbers has to be copied into README.md, since the output is
// compared with it character by character.
TEST(Equate, ReadmeWorkedExampleIsWhatTheCommandPrints) {
  const std::string readme = qztest::ReadFile(qztest::SourcePath("README.md"));
  const std::string command =
      "$ qzlink --equate both --old-form examples/old_form.txt examples/new_form.txt\n";
  const std::size_t start = readme.find(command);
  ASSERT_NE(start, std::string::npos);
  // The shown output starts right after the command's newline and runs up to the closing code
  // fence.
  const std::size_t body = start + command.size();
  const std::string shown = readme.substr(body, readme.find("```", body) - body);
  // The command runs with the source directory as its working directory, so the relative paths,
  // which the output may repeat, are the same as in the README.
  const qztest::RunResult run = qztest::RunQzlink(
      {"--equate", "both", "--old-form", "examples/old_form.txt", "examples/new_form.txt"}, "",
      qztest::SourcePath(""));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, shown);
}

// A new form that is the old form on another scale, with link items carried exactly: Mean/Mean
// recovers the scale, and both equatings give back every score.
struct SelfEquating {
  // Holds the directory together with the paths of the two files in it. Writing "old.txt" again
  // through `dir` replaces the file that `oldForm` names, and later tests use this to swap in
  // another old form.
  qztest::TempDir dir;
  std::string oldForm;
  std::string input;
};

// Writes a header and one row per item in the order name, a, b, c. The 17 significant digits let a
// double come back unchanged, which the 1e-12 and 1e-9 comparisons below rely on.
std::string Section(const char* header, const std::vector<qz::Item>& items) {
  std::string text = std::string(header) + "\n";
  char row[160];
  for (const qz::Item& item : items) {
    std::snprintf(row, sizeof row, "%s %.17g %.17g %.17g\n", item.name.c_str(), item.a, item.b,
                  item.c);
    text += row;
  }
  return text;
}

// Writes an old form of 16 items, and a new form with the same items moved to a scale where slope
// 1.2 and intercept -0.4 lead back to the old one. `extraSections` goes to the end of the new
// form's file.
void WriteSelfEquating(SelfEquating& files, const std::string& extraSections = "") {
  const std::vector<qz::Item> oldItems = qztest::RealisticForm(16, 2);
  const std::vector<qz::Item> newItems = qztest::OnNewScale(oldItems, 1.2, -0.4);
  // The link section repeats four items with their old-scale parameters, taken unchanged from the
  // old form. The tests below that alter items depend on the positions 1, 5, 8 and 12.
  const std::vector<qz::Item> link = {oldItems[1], oldItems[5], oldItems[8], oldItems[12]};
  files.oldForm = files.dir.Write("old.txt", "old\n" + Section("$Item_Parameters", oldItems));
  files.input =
      files.dir.Write("new.txt", "new\n" + Section("$Item_Parameters", newItems) +
                                     Section("$Link_Item_Parameters", link) + extraSections);
}

// A form equated to itself must give each score back whatever the population is, so the uneven
// weight of 0.8 and the three-point distribution are free to differ from the defaults without
// changing the expected scores.
TEST(Equate, AFormEquatedToItselfThroughTheCommandGivesTheIdentity) {
  SelfEquating files;
  WriteSelfEquating(files, "$Theta_Distribution\n-1 0.3\n0 0.4\n1 0.3\n");
  const qztest::RunResult run =
      qztest::RunQzlink({"--equate", "both", "--old-form", files.oldForm, "--method", "mm",
                         "--synthetic", "0.8", "--format", "json", files.input});
  ASSERT_EQ(run.status, 0) << run.err;
  const json document = json::parse(run.out);
  // Mean/Mean gets the coefficients from averages and not from an iterative search, so they can be
  // held to 1e-12.
  EXPECT_NEAR(document["slope"].get<double>(), 1.2, 1e-12);
  EXPECT_NEAR(document["intercept"].get<double>(), -0.4, 1e-12);
  // The distribution section describes the new group, and the old group falls back on quadrature.
  // Swapping the two groups would show here.
  EXPECT_EQ(document["population"]["new_group"]["source"], "input");
  EXPECT_EQ(document["population"]["new_group"]["points"], 3);
  EXPECT_EQ(document["population"]["old_group"]["source"], "quadrature");
  EXPECT_EQ(document["synthetic_weight"].get<double>(), 0.8);
  for (const json& row : document["conversion"]) {
    const int x = row["score"].get<int>();
    EXPECT_NEAR(row["true_score"].get<double>(), x, kIdentityTolerance) << x;
    EXPECT_NEAR(row["observed_score"].get<double>(), x, kIdentityTolerance) << x;
    // The rounded scores are compared exactly: an error of 1e-9 around a whole number is far too
    // small to move it to a neighbour.
    EXPECT_EQ(row["true_score_rounded"].get<int>(), x);
    EXPECT_EQ(row["observed_score_rounded"].get<int>(), x);
  }
  // The lone new-scale section serves the equating's new group but neither fit: both say so.
  ASSERT_EQ(document["warnings"].size(), 2u) << run.out;
  EXPECT_EQ(document["warnings"][0]["message"].get<std::string>().rfind(
                "Stocking-Lord: the $Theta_Distribution section's 3 points are not used", 0),
            0u);
  EXPECT_EQ(document["warnings"][1]["message"].get<std::string>().rfind("Haebara: ", 0), 0u);
}

// Both options differ from their defaults of 41 points and D = 1.7, so a value that is not passed
// on to the equating shows.
TEST(Equate, QuadratureAndScalingConstantOfThePlainRunApply) {
  SelfEquating files;
  WriteSelfEquating(files);
  const qztest::RunResult run =
      qztest::RunQzlink({"--equate", "both", "--old-form", files.oldForm, "--method", "mm",
                         "--quadrature", "15", "--D", "1.0", "--format", "json", files.input});
  ASSERT_EQ(run.status, 0) << run.err;
  const json document = json::parse(run.out);
  EXPECT_EQ(document["D"].get<double>(), 1.0);
  EXPECT_EQ(document["population"]["new_group"]["points"], 15);
  EXPECT_EQ(document["population"]["old_group"]["points"], 15);
  // The carried new form is the old form, so tau_old(theta) = x in the logistic metric.
  const std::vector<qz::Item> oldItems = ItemsOfFile(files.oldForm);
  int curveRows = 0;
  for (const json& row : document["conversion"]) {
    // Abilities of the linear and perfect rows do not solve the curve equation, so those rows are
    // left out.
    if (row["rule"] != "curve") continue;
    curveRows++;
    const double x = row["score"].get<double>();
    EXPECT_NEAR(qztest::PlainTrueScore(oldItems, row["theta"].get<double>(), 1.0), x, 1e-9) << x;
  }
  // Without this count the loop would also pass if no row used the curve at all.
  EXPECT_GT(curveRows, 10);
}

// Runs the same equating twice, with the old form once by path and once piped in, and expects the
// same conversion.
TEST(Equate, TheOldFormCanComeFromStandardInput) {
  SelfEquating files;
  WriteSelfEquating(files);
  const std::vector<std::string> args = {"--equate", "both", "--format", "json", files.input};
  std::vector<std::string> byPath = {"--old-form", files.oldForm};
  byPath.insert(byPath.end(), args.begin(), args.end());
  std::vector<std::string> byStdin = {"--old-form", "-"};
  byStdin.insert(byStdin.end(), args.begin(), args.end());
  const qztest::RunResult path = qztest::RunQzlink(byPath);
  const qztest::RunResult piped = qztest::RunQzlink(byStdin, qztest::ReadFile(files.oldForm));
  ASSERT_EQ(path.status, 0) << path.err;
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(json::parse(piped.out)["old_form"], "-");
  // Just the conversions are compared, because the documents differ in the name they give for the
  // old form.
  EXPECT_EQ(json::parse(piped.out)["conversion"], json::parse(path.out)["conversion"]);
}

TEST(Equate, CsvHasALinePerScoreAndTextATableRowPerScore) {
  SelfEquating files;
  WriteSelfEquating(files);
  const qztest::RunResult csv = qztest::RunQzlink(
      {"--equate", "both", "--old-form", files.oldForm, "--format", "csv", files.input});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> lines = qztest::SplitLines(csv.out);
  // A header and the scores 0 to 16 of the 16 items.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0].rfind("score,rule,theta,true_score", 0), 0u) << lines[0];
  // The theta field is empty, since no finite ability has a perfect true score. The 16s after it
  // are the true score and its rounded value.
  EXPECT_EQ(lines[17].rfind("16,perfect,,16,16,", 0), 0u) << lines[17];

  const std::string output = files.dir.File("table.txt");
  const qztest::RunResult text = qztest::RunQzlink(
      {"--equate", "tse", "--old-form", files.oldForm, "-o", output, files.input});
  ASSERT_EQ(text.status, 0) << text.err;
  // With -o the table goes to the file, and standard output must stay empty.
  EXPECT_EQ(text.out, "");
  const std::string table = qztest::ReadFile(output);
  EXPECT_NE(table.find("Score      Theta  True score  Rounded  Rule"), std::string::npos) << table;
  // The run asked for true-score equating alone, so the table must have no observed-score column.
  EXPECT_EQ(table.find("Observed"), std::string::npos);
}

TEST(Equate, DifferentLinkParametersDrawAWarningNamingTheItem) {
  SelfEquating files;
  WriteSelfEquating(files);
  std::vector<qz::Item> oldItems = ItemsOfFile(files.oldForm);
  // Item 5 is one of the four link items. Its difficulty moves by 0.2 in the old form while the
  // link section keeps the former value, so the two files disagree about it.
  oldItems[5].b += 0.2;
  files.dir.Write("old.txt", Section("$Item_Parameters", oldItems));
  const qztest::RunResult run = qztest::RunQzlink(
      {"--equate", "tse", "--old-form", files.oldForm, "--format", "json", files.input});
  // The mismatch is a warning and not an error: the conversion is still made, and the message
  // appears both on standard error and in the JSON.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("qzlink: " + files.oldForm + ": warning: link item " + oldItems[5].name +
                         " has other parameters in the old form "),
            std::string::npos)
      << run.err;
  const json document = json::parse(run.out);
  ASSERT_EQ(document["warnings"].size(), 1u);
  EXPECT_NE(document["warnings"][0]["message"].get<std::string>().find(oldItems[5].name),
            std::string::npos);
}

struct FailureCase {
  const char* label;
  std::string oldForm;  // contents of the old form file; empty: the file is missing
  // Added to the end of the new form's file by WriteSelfEquating.
  std::string extraSections;
  std::vector<std::string> extraArgs;
  // A part of the message expected on standard error, short enough to leave the rest of the
  // wording free.
  const char* fragment;
};

TEST(Equate, FailuresExitOneWithAClearErrorAndWriteNothing) {
  // Supplies the good old form that the altered ones are made from. The runs themselves use files
  // of their own.
  SelfEquating base;
  WriteSelfEquating(base);
  const std::string oldText = qztest::ReadFile(base.oldForm);
  std::vector<qz::Item> certain = ItemsOfFile(base.oldForm);
  // Items 3 and 4 are not link items, so changing them leaves the linking as it was, and the
  // failure has to come from the check on the old form's items. The erased item 5 is a link item.
  certain[3].c = 1.0;
  std::vector<qz::Item> flat = ItemsOfFile(base.oldForm);
  flat[4].a = 0.0;
  std::vector<qz::Item> withoutLink = ItemsOfFile(base.oldForm);
  withoutLink.erase(withoutLink.begin() + 5);
  // Covers faults in the old form's file, in its items, in the new group's weights and in the
  // linking. The last case keeps the default method, Stocking-Lord, which --classic-points stops
  // from running on this input.
  const FailureCase cases[] = {
      {"missing old form", "", "", {}, "old.txt"},
      {"old form without items", "$Theta_Distribution\n0 1\n", "", {}, "no $Item_Parameters"},
      {"old form with a bad row", "$Item_Parameters\nA 1 0\n", "", {}, "old.txt:1: the item"},
      {"link item missing", Section("$Item_Parameters", withoutLink), "", {}, "lacks these link"},
      {"certain old item", Section("$Item_Parameters", certain), "", {}, "has c = 1"},
      {"flat old item", Section("$Item_Parameters", flat), "", {}, "has a = 0"},
      {"zero weights",
       oldText,
       "$Theta_Distribution\n-1 0\n1 0\n",
       {"--method", "mm"},
       "the weights of the new group sum to 0"},
      {"method not run", oldText, "", {"--classic-points"}, "Stocking-Lord did not run"},
  };
  for (const FailureCase& given : cases) {
    // A new set of files per case, so that a removed or rewritten old form does not carry over to
    // the next one.
    SelfEquating files;
    WriteSelfEquating(files, given.extraSections);
    if (given.oldForm.empty()) {
      std::remove(files.oldForm.c_str());
    } else {
      files.dir.Write("old.txt", given.oldForm);
    }
    // Both output files exist beforehand with known contents. A command that opened them before
    // finding the error would leave them empty or changed, which a check for missing files could
    // not tell apart.
    const std::string output = files.dir.Write("out.txt", "before\n");
    const std::string html = files.dir.Write("report.html", "before\n");
    std::vector<std::string> args = {"--equate", "both",   "--old-form", files.oldForm, "-o",
                                     output,     "--html", html,         "--jackknife"};
    // The extra arguments go before the input file, which stays last.
    args.insert(args.end(), given.extraArgs.begin(), given.extraArgs.end());
    args.push_back(files.input);
    const qztest::RunResult run = qztest::RunQzlink(args);
    EXPECT_EQ(run.status, 1) << given.label;
    EXPECT_NE(run.err.find(given.fragment), std::string::npos) << given.label << ": " << run.err;
    EXPECT_EQ(run.out, "") << given.label;
    EXPECT_EQ(qztest::ReadFile(output), "before\n") << given.label;
    EXPECT_EQ(qztest::ReadFile(html), "before\n") << given.label;
  }
}

// The example input with the link item rows at `dropped` (0-based within the link section) left
// out.
std::string ExampleWithoutLinkRows(const std::vector<std::size_t>& dropped) {
  const std::vector<std::string> lines =
      qztest::SplitLines(qztest::ReadFile(Example("new_form.txt")));
  std::string text;
  // Counts rows within the link section, dropped ones included, so the positions in `dropped`
  // refer to the original section. With {0, 1}, the first two rows go and the third is still
  // number 2.
  std::size_t linkRow = 0;
  bool inLinks = false;
  for (const std::string& line : lines) {
    const bool header = !line.empty() && line[0] == '$';
    // A header both opens and closes the section: any other one sets the flag back to false, so
    // items of the same name elsewhere in the file are kept.
    if (header) inLinks = line.rfind("$Link_Item_Parameters", 0) == 0;
    if (inLinks && !header) {
      const bool drop = std::find(dropped.begin(), dropped.end(), linkRow) != dropped.end();
      linkRow++;
      if (drop) continue;
    }
    // SplitLines gives the lines without their ends, so the newline is put back.
    text += line + "\n";
  }
  return text;
}

// Checks the jackknife from outside: the command is run again on ten inputs, each lacking one link
// item, and the standard errors are computed from those conversions by a plain formula.
TEST(Equate, JackknifeEqualsEquatingAgainWithEachLinkItemLeftOutOfTheInput) {
  const std::string oldForm = Example("old_form.txt");
  const qztest::RunResult run =
      qztest::RunQzlink({"--equate", "both", "--old-form", oldForm, "--method", "hb", "--jackknife",
                         "--format", "json", Example("new_form.txt")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const json document = json::parse(run.out);
  // The example has ten link items and hence ten replicates. Comparing the whole object also fixes
  // its set of members.
  EXPECT_EQ(document["jackknife"], json({{"computed", true}, {"used", 10}, {"failed", 0}}));
  // The plain way: the input without one link item, equated by the command itself.
  const qztest::TempDir dir;
  // Indexed by score first and left-out item second, so one inner vector is the sample of
  // replicates for one score.
  std::vector<std::vector<double>> trueScores(31), observedScores(31);
  for (std::size_t item = 0; item < 10; item++) {
    // The same file name is written over on each pass, which works because the command has
    // finished before the next pass begins.
    const std::string input = dir.Write("without.txt", ExampleWithoutLinkRows({item}));
    const qztest::RunResult replicate = qztest::RunQzlink(
        {"--equate", "both", "--old-form", oldForm, "--method", "hb", "--format", "json", input});
    ASSERT_EQ(replicate.status, 0) << replicate.err;
    const json rows = json::parse(replicate.out)["conversion"];
    ASSERT_EQ(rows.size(), 31u);
    for (std::size_t x = 0; x <= 30; x++) {
      trueScores[x].push_back(rows[x]["true_score"].get<double>());
      observedScores[x].push_back(rows[x]["observed_score"].get<double>());
    }
  }
  for (std::size_t x = 0; x <= 30; x++) {
    const json& row = document["conversion"][x];
    EXPECT_NEAR(row["true_score_se"].get<double>(), qztest::PlainJackknifeSe(trueScores[x]), 1e-12)
        << x;
    EXPECT_NEAR(row["observed_score_se"].get<double>(), qztest::PlainJackknifeSe(observedScores[x]),
                1e-12)
        << x;
  }
  // The linking error shows in the middle of the scale, not in the linear rows or at the top.
  EXPECT_GT(document["conversion"][15]["true_score_se"].get<double>(), 0.01);
  // Score 2 lies on the linear part, x * chanceOld / chanceNew, which has no slope or intercept in
  // it. Leaving out a link item changes only those, so the replicates agree.
  EXPECT_LT(document["conversion"][2]["true_score_se"].get<double>(), 1e-12);
  // The top score converts to exactly 30 in each replicate, so the standard error is exactly 0 and
  // needs no tolerance.
  EXPECT_EQ(document["conversion"][30]["true_score_se"].get<double>(), 0.0);
}

TEST(Equate, JackknifeWithTooFewLinkItemsWarnsAndStillConverts) {
  const qztest::TempDir dir;
  // Dropping rows 0 to 7 of ten leaves two link items, one fewer than the three the jackknife
  // needs but enough to link.
  const std::string input = dir.Write("two.txt", ExampleWithoutLinkRows({0, 1, 2, 3, 4, 5, 6, 7}));
  const std::string csvPath = dir.File("table.csv");
  const qztest::RunResult csv =
      qztest::RunQzlink({"--equate", "tse", "--old-form", Example("old_form.txt"), "--jackknife",
                         "--format", "csv", "-o", csvPath, input});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.err.find("qzlink: warning: --jackknife: no standard errors of the equated "
                         "scores: "),
            std::string::npos)
      << csv.err;
  const std::vector<std::string> lines = qztest::SplitLines(qztest::ReadFile(csvPath));
  ASSERT_EQ(lines.size(), 32u);
  // The standard-error column is kept although it has no values, so the layout of the table
  // follows the options and not the data.
  EXPECT_EQ(lines[0], "score,rule,theta,true_score,true_score_se,true_score_rounded");
  EXPECT_NE(lines[15].find(",,"), std::string::npos) << lines[15];  // the empty standard error
  const qztest::RunResult text = qztest::RunQzlink(
      {"--equate", "tse", "--old-form", Example("old_form.txt"), "--jackknife", input});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Jackknife: no standard errors: "), std::string::npos) << text.out;
}

// Requests both outputs in one run, so the page and the text table come from the same equating and
// can be compared.
TEST(Equate, HtmlReportHoldsTheConversionBesideTheLinking) {
  const qztest::TempDir dir;
  const std::string html = dir.File("report.html");
  const std::string output = dir.File("table.txt");
  const qztest::RunResult run =
      qztest::RunQzlink({"--equate", "both", "--old-form", Example("old_form.txt"), "--jackknife",
                         "--html", html, "-o", output, Example("new_form.txt")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = qztest::ReadFile(html);
  EXPECT_NE(page.find("<h1>Scale linking and equating report</h1>"), std::string::npos);
  EXPECT_NE(page.find("<svg id=\"tcc-plot\""), std::string::npos);
  EXPECT_NE(page.find("<svg id=\"equating-plot\""), std::string::npos);
  EXPECT_NE(page.find("<svg id=\"distribution-plot\""), std::string::npos);
  EXPECT_NE(page.find("<table id=\"conversion-table\""), std::string::npos);
  EXPECT_NE(page.find("<th>SE(A)</th>"), std::string::npos);  // the coefficients' jackknife
  // The conversion table shows the text table's numbers: score 17's row.
  const std::string table = qztest::ReadFile(output);
  // Scores are right-aligned to five places, so the search includes the newline and the padding
  // and cannot hit a 17 inside another number.
  const std::size_t row = table.find("\n   17 ");
  ASSERT_NE(row, std::string::npos) << table;
  // Takes the one line without its newlines. Reading it by whitespace drops the padding, which
  // leaves the bare numbers as the table printed them.
  std::istringstream cells(table.substr(row + 1, table.find('\n', row + 1) - row - 1));
  std::string score, theta, trueScore;
  cells >> score >> theta >> trueScore;
  // The cells are compared as strings, so the page must round to the same number of decimals as
  // the text table.
  EXPECT_NE(page.find("<tr><td>17</td><td>" + theta + "</td><td>" + trueScore + "</td>"),
            std::string::npos)
      << theta << " " << trueScore;
}

// The directory "missing" is not created, so opening the report fails. The command has to say so
// and exit with 1, even though the equating itself succeeds.
TEST(Equate, AnHtmlReportThatCannotBeWrittenFails) {
  const qztest::TempDir dir;
  const qztest::RunResult run = qztest::RunQzlink(
      {"--equate", "tse", "--old-form", Example("old_form.txt"), "--html",
       dir.File("missing/report.html"), "-o", dir.File("table.txt"), Example("new_form.txt")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the HTML report could not be written"), std::string::npos) << run.err;
  EXPECT_FALSE(qztest::FileExists(dir.File("missing/report.html")));
}

}  // namespace
