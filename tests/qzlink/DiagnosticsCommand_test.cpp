// The diagnostics options of qzlink: parsing and its errors, and end to end through the real
// command: the drifted item dropped and the generating coefficients back, the same bytes for every
// --jobs, the multi-start warning on standard error, the HTML report written or left alone, and no
// progress line when standard error is no terminal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../link/LinkFixtures.h"
#include "TestSupport.h"
#include "qzlink/Options.h"
#include "qzlink/Writers.h"

namespace {

using nlohmann::json;

// `input` as a sectioned input file (numbers with 17 digits, so the command reads the same
// doubles).
std::string InputFile(const qz::LinkInput& input) {
  // The link items are written by the same function as the new ones, and then the header is
  // swapped. This relies on the section starting with "$Item_Parameters": the replacement covers
  // exactly that many characters from position 0.
  std::string linkSection = qz::ItemParametersSection(input.linkItems);
  linkSection.replace(0, std::string("$Item_Parameters").size(), "$Link_Item_Parameters");
  return "generated for the diagnostics tests\n" + qz::ItemParametersSection(input.newItems) +
         linkSection;
}

qz::LinkInput DriftedInput() {
  qz::LinkInput input = qztest::ExactInput();
  // Only the first link item moves, by 1.0 in b, so the others still agree on the exact
  // transformation. The drop test expects this item back as I01.
  qztest::EditItems(input.linkItems, [](std::vector<qz::Item>& items) { items[0].b += 1.0; });
  return input;
}

// Runs the option parser in-process, without starting the command. The tests take -1 to mean that
// parsing succeeded and the program should go on; any other result is an exit status. `err` is
// overwritten on each call.
int Parse(const std::vector<std::string>& args, qz::CommandOptions& options, std::string& err) {
  std::vector<const char*> argv = {"qzlink"};
  // The pointers refer to the strings in `args`, which must outlive the parse. "qzlink" stands
  // first because argv[0] is the program name.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out, errors;
  const int status =
      qz::ParseOptions(static_cast<int>(argv.size()), argv.data(), options, out, errors);
  err = errors.str();
  return status;
}

TEST(DiagnosticsOptions, DefaultsAndValues) {
  qz::CommandOptions options;
  std::string err;
  ASSERT_EQ(Parse({"in.txt"}, options, err), -1) << err;
  EXPECT_FALSE(options.diagnostics.jackknife);
  // `drift` is empty until --drift is given, so it is tested as a condition here and dereferenced
  // only once it is known to be set.
  EXPECT_FALSE(options.diagnostics.drift);
  EXPECT_EQ(options.diagnostics.starts, 0);
  EXPECT_EQ(options.jobs, qz::HardwareThreads());
  EXPECT_TRUE(options.html.empty());

  qz::CommandOptions all;
  ASSERT_EQ(Parse({"in.txt", "--jackknife", "--drift", "hb", "--drift-z", "2.5", "--drift-rmsd",
                   "0.05", "--drop-flagged", "--starts", "7", "--html", "r.html", "--jobs", "3"},
                  all, err),
            -1)
      << err;
  EXPECT_TRUE(all.diagnostics.jackknife);
  // This must be an ASSERT: the lines after it dereference `drift`, and going on with an empty one
  // would be undefined behaviour.
  ASSERT_TRUE(all.diagnostics.drift);
  EXPECT_EQ(all.diagnostics.drift->method, qz::Method::haebara);
  EXPECT_EQ(all.diagnostics.drift->zLimit, 2.5);
  EXPECT_EQ(all.diagnostics.drift->rmsdLimit, 0.05);
  EXPECT_TRUE(all.diagnostics.drift->dropFlagged);
  EXPECT_EQ(all.diagnostics.starts, 7);
  EXPECT_EQ(all.jobs, 3);
  EXPECT_EQ(all.html, "r.html");

  qz::CommandOptions drift;
  ASSERT_EQ(Parse({"in.txt", "--drift", "mm"}, drift, err), -1) << err;
  // With the method alone, the limits take their defaults, 1.645 and 0.1, and flagged items are
  // kept.
  EXPECT_EQ(drift.diagnostics.drift->zLimit, 1.645);
  EXPECT_EQ(drift.diagnostics.drift->rmsdLimit, 0.1);
  EXPECT_FALSE(drift.diagnostics.drift->dropFlagged);
}

TEST(DiagnosticsOptions, ErrorsAreUsageErrors) {
  // Every case names an input file, so a missing input can't be what makes the parse fail.
  const std::vector<std::vector<std::string>> cases = {
      {"in.txt", "--drift", "xx"},
      {"in.txt", "--drift-z", "2"},  // needs --drift
      {"in.txt", "--drop-flagged"},  // needs --drift
      {"in.txt", "--drift", "sl", "--drift-z", "-1"},
      {"in.txt", "--drift", "sl", "--drift-rmsd", "nan"},
      {"in.txt", "--drift", "sl", "--drift-rmsd", "0"},
      {"in.txt", "--starts", "-1"},
      {"in.txt", "--jobs", "0"},
      {"in.txt", "--jobs", "many"},
      {"in.txt", "--html"},
  };
  for (const std::vector<std::string>& args : cases) {
    // Fresh options for each case keep one failed parse from affecting the next.
    qz::CommandOptions options;
    std::string err;
    EXPECT_EQ(Parse(args, options, err), qz::kExitUsage) << args.back();
    EXPECT_FALSE(err.empty());
  }
}

TEST(DiagnosticsCommand, DropsTheDriftedItemAndRecoversTheTransformation) {
  qztest::TempDir dir;
  const std::string input = dir.Write("drifted.txt", InputFile(DriftedInput()));
  for (const char* method : {"sl", "hb"}) {
    const qztest::RunResult run = qztest::RunQzlink(
        {input, "--format", "json", "--drift", method, "--drop-flagged", "--jobs", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress line on a pipe";
    // The result is held by value because the parsed document is a temporary that ends with this
    // statement.
    const json drift = json::parse(run.out)["diagnostics"]["drift"];
    // The array must match as a whole, so dropping a second item fails the test just as keeping
    // I01 does.
    EXPECT_EQ(drift["dropped"], json::array({"I01"}));
    // The last round is the link made after the drop. With the shifted item gone, the rest fit kA0
    // and kB0 within 1e-3.
    const json& after = drift["rounds"].back();
    EXPECT_NEAR(after["slope"].get<double>(), qztest::kA0, 1e-3) << method;
    EXPECT_NEAR(after["intercept"].get<double>(), qztest::kB0, 1e-3) << method;
  }
}

TEST(DiagnosticsCommand, SameBytesForEveryJobCount) {
  qztest::TempDir dir;
  // the noisy items screened as they are, the drifted ones re-linked without the drifted item
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir.Write("noisy.txt", InputFile(qztest::NoisyInput())), "hb"},
      {dir.Write("drifted.txt", InputFile(DriftedInput())), "sl"}};
  for (const auto& [input, method] : cases) {
    // The list ends with --jobs and no value; each run appends its own count, so the runs differ
    // in nothing else.
    const std::vector<std::string> args = {input, "--format", "json", "--jackknife",    "--starts",
                                           "8",   "--drift",  method, "--drop-flagged", "--jobs"};
    std::vector<std::string> serial = args;
    serial.push_back("1");
    const qztest::RunResult one = qztest::RunQzlink(serial);
    ASSERT_EQ(one.status, 0) << one.err;
    const json diagnostics = json::parse(one.out)["diagnostics"];
    // Checks that the jackknife really is in the output, so that the byte comparison below covers
    // it.
    ASSERT_TRUE(diagnostics.contains("jackknife"));
    // The drifted input, paired with "sl", takes two rounds: one that flags the item and one
    // linked without it. The noisy input, paired with "hb", has nothing dropped and stops after
    // one.
    EXPECT_EQ(diagnostics["drift"]["rounds"].size(), method == "sl" ? 2u : 1u) << input;
    for (const char* jobs : {"2", "8"}) {
      std::vector<std::string> parallel = args;
      parallel.push_back(jobs);
      const qztest::RunResult run = qztest::RunQzlink(parallel);
      ASSERT_EQ(run.status, 0) << run.err;
      // The whole output is compared with the serial run, so a result that depended on the order
      // in which threads finish would show up here.
      EXPECT_EQ(run.out, one.out) << input << " --jobs " << jobs;
    }
  }
}

TEST(DiagnosticsCommand, WarnsOfAStartThatGoesLower) {
  qztest::TempDir dir;
  // two items whose parameters swap between the forms: the Haebara criterion has several minima
  const std::vector<qz::Item> newForm = {{"P", 2.5, -2.0, 0.25}, {"Q", 0.3, 2.5, 0.0}};
  const std::vector<qz::Item> oldForm = {{"P", 0.3, 2.0, 0.0}, {"Q", 2.5, -2.5, 0.25}};
  const std::string input = dir.Write("swapped.txt", InputFile(qztest::InputOf(newForm, oldForm)));
  const qztest::RunResult run = qztest::RunQzlink({input, "--starts", "16"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The match stops before the figures, so the test does not depend on which start went lower. The
  // exit status stays 0: this is a warning, not a failure.
  EXPECT_NE(run.err.find("qzlink: warning: Haebara: the start at slope"), std::string::npos)
      << run.err;
  // The leading newline ties the warning to the start of a line in the text report, which carries
  // it as well as standard error.
  EXPECT_NE(run.out.find("\nwarning: Haebara: "), std::string::npos);
  EXPECT_NE(run.out.find("Haebara       starts disagree"), std::string::npos) << run.out;
}

TEST(DiagnosticsCommand, JackknifeNeedsThreeItemsAndSaysSo) {
  qztest::TempDir dir;
  std::vector<qz::Item> two = qztest::EightNewItems();
  // Two items are one short of the three that the jackknife needs, yet enough for the link itself,
  // so the run still succeeds.
  two.resize(2);
  const std::string input =
      dir.Write("two.txt", InputFile(qztest::InputOf(two, qztest::ExactlyCarried(two, 1.1, 0.2))));
  const qztest::RunResult run = qztest::RunQzlink({input, "--jackknife"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Jackknife: the jackknife needs at least 3 common items"),
            std::string::npos)
      << run.out;
  // a CSV or JSON reader hears of it on standard error
  for (const char* format : {"csv", "json"}) {
    const qztest::RunResult machine = qztest::RunQzlink({input, "--jackknife", "--format", format});
    EXPECT_EQ(machine.status, 0) << machine.err;
    // Standard error must equal this one line, so any other warning or a progress line would fail
    // the test.
    EXPECT_EQ(machine.err,
              "qzlink: warning: the jackknife needs at least 3 common items; no jackknife SEs\n")
        << format;
  }
}

TEST(DiagnosticsCommand, WritesTheHtmlReportOrLeavesTheFileAlone) {
  qztest::TempDir dir;
  const std::string input = dir.Write("drifted.txt", InputFile(DriftedInput()));
  const std::string report = dir.File("report.html");
  const qztest::RunResult run =
      qztest::RunQzlink({input, "--drift", "sl", "--jackknife", "--html", report});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = qztest::ReadFile(report);
  // rfind with position 0 can match only at the very start, so the result is 0 when the page opens
  // with the doctype and npos otherwise.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<svg id=\"drift-plot\""), std::string::npos);
  EXPECT_NE(page.find("<th>SE(A)</th>"), std::string::npos);

  // The parent directories do not exist in the fresh temporary directory, so the report can't be
  // opened for writing.
  const qztest::RunResult failed =
      qztest::RunQzlink({input, "--html", dir.File("no/such/dir/report.html")});
  // An unwritten report fails the run with status 1, even though the input is the one that linked
  // above.
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("the HTML report could not be written"), std::string::npos);
  // Neither a partial report nor an empty file may be left behind at that path.
  EXPECT_FALSE(qztest::FileExists(dir.File("no/such/dir/report.html")));
}

}  // namespace
