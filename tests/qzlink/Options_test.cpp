// Tests of the qzlink command line: each option reaches its setting, the defaults are the classic
// program's, --help and --version exit 0, and every error in the options exits 2 with a hint.
#include "qzlink/Options.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// What one call of ParseOptions left behind. A status of -1 means the options are good and the
// program should go on; any other value is the exit code to stop with.
struct Parsed {
  int status = 0;
  qz::CommandOptions options;
  std::string out, err;
};

// Takes the arguments by value because it puts the program's name in front, where a real argv has
// it. Both streams are captured, so tests can tell which one a message went to.
Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "qzlink");
  std::vector<const char*> argv;
  // The pointers refer to the strings in args, so args must not change from here until
  // ParseOptions returns. An insertion after this loop could move the strings and leave the
  // pointers dangling.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  Parsed parsed;
  std::ostringstream out, err;
  parsed.status =
      qz::ParseOptions(static_cast<int>(argv.size()), argv.data(), parsed.options, out, err);
  parsed.out = out.str();
  parsed.err = err.str();
  return parsed;
}

TEST(Options, DefaultsAreTheClassicSettings) {
  const Parsed p = Parse({"in.txt"});
  // Stops here on a refused command line, since the options would then say nothing about the
  // defaults.
  ASSERT_EQ(p.status, -1) << p.err;
  const qz::Settings classic;
  EXPECT_EQ(p.options.input, "in.txt");
  EXPECT_EQ(p.options.format, qz::ReportFormat::text);
  EXPECT_TRUE(p.options.output.empty());
  EXPECT_FALSE(p.options.settings.sdNm1);
  EXPECT_EQ(p.options.settings.D, 1.7);
  EXPECT_EQ(p.options.settings.haebaraDirection, qz::Direction::symmetric);
  EXPECT_EQ(p.options.settings.stockingDirection, qz::Direction::oldScale);
  EXPECT_FALSE(p.options.settings.classicPoints);
  EXPECT_EQ(p.options.settings.quadraturePoints, classic.quadraturePoints);
  EXPECT_FALSE(p.options.transform.has_value());
  EXPECT_FALSE(p.options.check);
}

TEST(Options, EveryOptionReachesItsSetting) {
  // One command line sets many options at once, most to a value other than the default, so an
  // option that was parsed but not stored would show up.
  const Parsed p = Parse({"--sd",
                          "n-1",
                          "--format",
                          "csv",
                          "-o",
                          "out.csv",
                          "--quadrature",
                          "15",
                          "--D",
                          "1.0",
                          "--direction",
                          "new",
                          "--sl-direction",
                          "symmetric",
                          "--transform",
                          "hb",
                          "--items-out",
                          "items.txt",
                          "--weights",
                          "per-scale",
                          "-"});
  ASSERT_EQ(p.status, -1) << p.err;
  // For INPUT the dash is kept as it is, unlike for -o, where it turns into an empty name.
  EXPECT_EQ(p.options.input, "-");
  EXPECT_EQ(p.options.format, qz::ReportFormat::csv);
  EXPECT_EQ(p.options.output, "out.csv");
  EXPECT_TRUE(p.options.settings.sdNm1);
  EXPECT_EQ(p.options.settings.quadraturePoints, 15);
  EXPECT_EQ(p.options.settings.D, 1.0);
  EXPECT_EQ(p.options.settings.haebaraDirection, qz::Direction::newScale);
  EXPECT_EQ(p.options.settings.stockingDirection, qz::Direction::symmetric);
  EXPECT_EQ(p.options.transform, qz::Method::haebara);
  EXPECT_EQ(p.options.itemsOut, "items.txt");
  EXPECT_TRUE(p.options.settings.perScaleWeights);
  // Parsed on its own because --check cannot be given together with the -o used above.
  EXPECT_TRUE(Parse({"--check", "--D", "1", "in.txt"}).options.check);

  struct Case {
    std::vector<std::string> args;
    qz::Method method;
  };
  // The long command line above covers hb; these are the other three method words.
  for (const Case& c : std::vector<Case>{{{"--transform", "sl"}, qz::Method::stockingLord},
                                         {{"--transform", "mm"}, qz::Method::meanMean},
                                         {{"--transform", "ms"}, qz::Method::meanSigma}}) {
    std::vector<std::string> args = c.args;
    // --transform is refused without --items-out, so each case needs both.
    args.insert(args.end(), {"--items-out", "x", "in.txt"});
    const Parsed t = Parse(args);
    ASSERT_EQ(t.status, -1) << t.err;
    EXPECT_EQ(t.options.transform, c.method);
  }
  EXPECT_EQ(Parse({"--direction", "old", "--format", "json", "--classic-points", "x"})
                .options.settings.haebaraDirection,
            qz::Direction::oldScale);
  // Also kept out of the long command line, because --classic-points and --quadrature exclude each
  // other.
  EXPECT_TRUE(Parse({"--classic-points", "x"}).options.settings.classicPoints);
  EXPECT_EQ(Parse({"--format", "json", "x"}).options.format, qz::ReportFormat::json);
  // Giving the default by name must leave it as it was.
  EXPECT_FALSE(Parse({"--sd", "n", "x"}).options.settings.sdNm1);
  // -o - is standard output, as INPUT - is standard input, not a file named "-".
  EXPECT_EQ(Parse({"-o", "-", "x"}).options.output, "");
  // A path that merely ends in a dash is still a file, which leaves a way to write to a file of
  // that name.
  EXPECT_EQ(Parse({"-o", "./-", "x"}).options.output, "./-");
}

TEST(Options, ErrorsExitTwoWithAUsageHint) {
  // These are complete command lines, with INPUT included where the case is not about its absence.
  // They cover unknown options, values outside their range, options that need or exclude another,
  // a second input and empty file names.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--frobnicate", "in.txt"},
      {"--sd", "n-2", "in.txt"},
      {"--format", "xml", "in.txt"},
      {"--direction", "both", "in.txt"},
      {"--sl-direction", "new", "in.txt"},
      {"--quadrature", "1", "in.txt"},
      {"--quadrature", "many", "in.txt"},
      {"--D", "0", "in.txt"},
      {"--D", "-1.7", "in.txt"},
      {"--D", "nan", "in.txt"},
      {"--D", "inf", "in.txt"},
      {"--transform", "mm", "in.txt"},
      {"--items-out", "items.txt", "in.txt"},
      {"--transform", "eq", "--items-out", "items.txt", "in.txt"},
      {"--classic-points", "--quadrature", "21", "in.txt"},
      {"in.txt", "other.txt"},
      // An empty file name would stand for standard output, or name no file.
      {"-o", "", "in.txt"},
      {"--html", "", "in.txt"},
      {"--transform", "mm", "--items-out", "", "in.txt"},
      {"--equate", "tse", "--old-form", "", "in.txt"},
  };
  for (const std::vector<std::string>& args : cases) {
    const Parsed p = Parse(args);
    // Joins the arguments for the failure message, which would otherwise not tell which case of
    // the loop failed.
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    EXPECT_EQ(p.status, qz::kExitUsage) << shown;
    // Only the hint is looked for here; the exact wording is held by the next test.
    EXPECT_NE(p.err.find("--help"), std::string::npos) << shown << p.err;
  }
}

// Every kind of misuse, of every option that checks its value: one line "qzlink: OPTION: why"
// that says what the valid values are, then the hint.
TEST(Options, EachErrorNamesItsOptionAndWhatItTakes) {
  struct Case {
    std::vector<std::string> args;  // before in.txt
    std::string says;               // the first line of standard error
  };
  // Options that depend on another are given with it, so the fault named is the only one:
  // --synthetic comes with --equate and --old-form, --drift-z with --drift. Limits are tried just
  // outside, as with 0 and 1025 for --jobs. nan has its own case because it is neither below 0 nor
  // above 1, so a check for values outside the range would let it pass. The message gives the long
  // name, --output, even when -o was typed.
  const std::vector<Case> cases = {
      {{"--jobs", "abc"}, "qzlink: --jobs: abc is not a whole number from 1 to 1024"},
      {{"--jobs", "0"}, "qzlink: --jobs: 0 is not a whole number from 1 to 1024"},
      {{"--jobs", "2.5"}, "qzlink: --jobs: 2.5 is not a whole number from 1 to 1024"},
      {{"--jobs", "1025"}, "qzlink: --jobs: 1025 is not a whole number from 1 to 1024"},
      {{"--starts", "-1"}, "qzlink: --starts: -1 is not a whole number from 0 to 10000"},
      {{"--quadrature", "1"}, "qzlink: --quadrature: 1 is not a whole number from 2 to 100000"},
      {{"--quadrature", "many"},
       "qzlink: --quadrature: many is not a whole number from 2 to 100000"},
      {{"--equate", "ose", "--old-form", "old.txt", "--synthetic", "2"},
       "qzlink: --synthetic: 2 is not a number from 0 to 1"},
      {{"--equate", "ose", "--old-form", "old.txt", "--synthetic", "-0.25"},
       "qzlink: --synthetic: -0.25 is not a number from 0 to 1"},
      {{"--equate", "ose", "--old-form", "old.txt", "--synthetic", "nan"},
       "qzlink: --synthetic: nan is not a number from 0 to 1"},
      {{"--D", "0"}, "qzlink: --D: 0 is not a finite number above 0"},
      {{"--D", "-1.7"}, "qzlink: --D: -1.7 is not a finite number above 0"},
      {{"--D", "inf"}, "qzlink: --D: inf is not a finite number above 0"},
      {{"--drift", "sl", "--drift-z", "abc"},
       "qzlink: --drift-z: abc is not a finite number above 0"},
      {{"--drift", "sl", "--drift-rmsd", "0"},
       "qzlink: --drift-rmsd: 0 is not a finite number above 0"},
      {{"--sd", "n-2"}, "qzlink: --sd: n-2 is not n or n-1"},
      {{"--format", "xml"}, "qzlink: --format: xml is not csv, json or text"},
      {{"--format", ""}, "qzlink: --format: an empty value is not csv, json or text"},
      {{"--direction", "both"}, "qzlink: --direction: both is not new, old or symmetric"},
      {{"--sl-direction", "new"}, "qzlink: --sl-direction: new is not old or symmetric"},
      {{"--transform", "eq", "--items-out", "items.txt"},
       "qzlink: --transform: eq is not hb, mm, ms or sl"},
      {{"--drift", "xx"}, "qzlink: --drift: xx is not hb, mm, ms or sl"},
      {{"--equate", "all", "--old-form", "old.txt"},
       "qzlink: --equate: all is not both, ose or tse"},
      {{"--equate", "tse", "--old-form", "old.txt", "--method", "SL"},
       "qzlink: --method: SL is not hb, mm, ms or sl"},
      {{"-o", ""}, "qzlink: --output: the file name is empty: give a file"},
      {{"--html", ""}, "qzlink: --html: the file name is empty: give a file"},
      {{"--transform", "mm"}, "qzlink: --transform: needs --items-out"},
      {{"--items-out", "items.txt"}, "qzlink: --items-out: needs --transform"},
      {{"--drift-z", "2"}, "qzlink: --drift-z: needs --drift"},
      {{"--drop-flagged"}, "qzlink: --drop-flagged: needs --drift"},
      {{"--check", "-o", "out.txt"}, "qzlink: --output: cannot be given with --check"},
      {{"--drift", "sl", "--format", "csv"},
       "qzlink: --drift: with --format csv its table goes to a file of its own, named from -o: "
       "give -o FILE"},
      {{"--check", "--jackknife"}, "qzlink: --jackknife: cannot be given with --check"},
      {{"--weights", "equal"}, "qzlink: --weights: equal is not as-given or per-scale"},
      {{"--new", "new.csv", "--old", "old.csv"}, "qzlink: INPUT: cannot be given with --new"},
      {{"--equate", "tse"}, "qzlink: --equate: needs --old-form"},
      {{"--synthetic", "0.5"}, "qzlink: --synthetic: needs --equate"},
      {{"--classic-points", "--quadrature", "21"},
       "qzlink: --quadrature: cannot be given with --classic-points"},
      {{"--equate", "tse", "--old-form", "old.txt", "--starts", "4"},
       "qzlink: --starts: cannot be given with --equate"},
      {{"--frobnicate"}, "qzlink: --frobnicate: no such option"},
      {{"-x", "--nope"}, "qzlink: -x: no such option"},
      {{"--check=maybe"}, "qzlink: --check: maybe is not a value it takes"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Adds INPUT so that its absence is never the error reported. For --new with --old, this added
    // file is itself the conflict under test.
    args.push_back("in.txt");
    const Parsed p = Parse(args);
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    EXPECT_EQ(p.status, qz::kExitUsage) << shown;
    // All of standard error is compared, so a second message would fail. Of -x and --nope only the
    // first is reported.
    EXPECT_EQ(p.err, c.says + "\nRun with --help for more information.\n") << shown;
    // Nothing may reach standard output, where a caller would take it for a report.
    EXPECT_TRUE(p.out.empty()) << shown;
  }
  // Arguments without an option of their own.
  struct Bare {
    std::vector<std::string> args;
    std::string says;
  };
  // Used exactly as written, without in.txt added, because these cases are about INPUT itself or
  // about an option that ends the line without its value. With three files the message names the
  // second, the first one too many. The last case asks for standard input twice, though it can be
  // read only once.
  for (const Bare& c : std::vector<Bare>{
           {{},
            "qzlink: INPUT: missing: give the input file, - for standard input, or --new and "
            "--old"},
           {{"in.txt", "other.txt", "third.txt"},
            "qzlink: other.txt: one more argument than INPUT: give one input file"},
           {{"in.txt", "--sd"}, "qzlink: --sd: needs a value"},
           {{"--equate", "tse", "--old-form", "-", "-"},
            "qzlink: --old-form: the old form and INPUT cannot both be -"}}) {
    const Parsed p = Parse(c.args);
    EXPECT_EQ(p.status, qz::kExitUsage) << c.says;
    EXPECT_EQ(p.err, c.says + "\nRun with --help for more information.\n");
  }
}

TEST(Options, HelpNamesEveryOption) {
  const Parsed p = Parse({"--help"});
  // Help that was asked for is a success and goes to standard output, whereas the hint after an
  // error goes to standard error.
  EXPECT_EQ(p.status, qz::kExitOk);
  // An option is checked only if it is listed here, so a new one has to be added by hand.
  for (const char* option :
       {"INPUT", "--sd", "--format", "--output", "--quadrature", "--classic-points", "--D",
        "--direction", "--sl-direction", "--transform", "--items-out", "--check", "--version"}) {
    EXPECT_NE(p.out.find(option), std::string::npos) << option;
  }
}

TEST(Options, VersionIsTheProjectVersion) {
  // The version as project() in CMakeLists.txt declares it, read here from the file.
  const std::string cmake = qztest::ReadFile(qztest::SourcePath("CMakeLists.txt"));
  // match holds iterators into cmake rather than copies, so the text has to stay in a named string
  // for as long as match is used.
  std::smatch match;
  // The group takes the digits and dots after VERSION: from "project(qz VERSION 3.2.1" it would
  // take 3.2.1. If the line is not found, the assertion stops the test before an empty version is
  // compared.
  ASSERT_TRUE(std::regex_search(cmake, match, std::regex(R"(project\(qz VERSION ([0-9.]+))")));
  const Parsed p = Parse({"--version"});
  EXPECT_EQ(p.status, qz::kExitOk);
  // The whole output is compared, so the version must stand alone on one line after the program's
  // name.
  EXPECT_EQ(p.out, "qzlink " + match[1].str() + "\n");
}

}  // namespace
