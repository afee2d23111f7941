// End-to-end tests of the qz program: the command line, the console dialogue (through a pipe and
// through a pseudo-terminal), the failure messages and exit statuses, and the 20-line report.
// Every test runs the built executable as a child process in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "linking/irtscale.h"

namespace {

using qztest::ExampleInput;
using qztest::FileExists;
using qztest::kOpenInputError;
using qztest::kOpenOutputError;
using qztest::kReadError;
using qztest::kScalingError;
using qztest::kWriteError;
using qztest::ReadFile;
using qztest::RunQz;
using qztest::RunResult;
using qztest::SourcePath;
using qztest::SplitLines;
using qztest::TempDir;

constexpr int kTimeLimitSeconds = 60;

// The report of examples/forms.txt (no ability sections) with the divisor N, line by line.
const std::vector<std::string> kExampleReport = qztest::ExampleReportLines("forms.txt");

// Lines 13 and 14 of the same report with the divisor N - 1.
const char* const kExampleNm1Sd[2] = {
    "New Form     0.2500   1.2692   0.0420",
    "Old Form     0.2323   1.3332   0.0337",
};

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The example report for the input named `inputName`, with the divisor N or N - 1.
std::string ExampleReport(const std::string& inputName, bool nm1) {
  std::vector<std::string> lines = kExampleReport;
  lines[1] = "Input file: " + inputName;
  if (nm1) {
    lines[12] = kExampleNm1Sd[0];
    lines[13] = kExampleNm1Sd[1];
  }
  return JoinLines(lines);
}

// Checks what every report shares: 20 lines, each ended by a line feed, and the fixed lines.
void ExpectReportLayout(const std::string& report) {
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back(), '\n');
  const std::vector<std::string> lines = SplitLines(report);
  ASSERT_EQ(lines.size(), 20u) << report;
  for (int i : {0, 2, 4, 5, 6, 9, 10, 11, 14, 15, 16, 17}) {
    EXPECT_EQ(lines[i], kExampleReport[i]) << "line " << i + 1;
  }
  const std::pair<int, const char*> prefixes[] = {
      {1, "Input file: "},   {3, "Number of common items: "},
      {7, "New Form  "},     {8, "Old Form  "},
      {12, "New Form  "},    {13, "Old Form  "},
      {18, "Intercept    "}, {19, "Slope        "}};
  for (const auto& [index, prefix] : prefixes) {
    EXPECT_EQ(lines[index].rfind(prefix, 0), 0u) << "line " << index + 1 << ": " << lines[index];
  }
}

// Names of the files and directories under `dir`, relative to it.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    names.insert(std::filesystem::relative(entry.path(), dir).string());
  }
  return names;
}

// The example's item sections followed by the given text.
std::string ExampleWith(const std::string& more) { return ExampleInput() + more; }

// A temporary directory holding a copy of the example named forms.txt, where qz runs.
class QzProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ExampleInput().empty()) << "examples/forms.txt cannot be read";
    dir_.Write("forms.txt", ExampleInput());
  }

  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    return RunQz(args, input, dir_.path(), kTimeLimitSeconds);
  }

  TempDir dir_;
};

TEST_F(QzProgram, ReportsTheExampleByteForByte) {
  const RunResult r = Run({"forms.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ExampleReport("forms.txt", false));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Listing(dir_.path()), std::set<std::string>({"forms.txt"}));
}

TEST_F(QzProgram, OptionM1ChangesOnlyTheStandardDeviationLines) {
  // With both ability sections too: the fitted coefficients start from Mean/Mean, which does not
  // depend on the divisor, so lines 19 and 20 stay the same there as well.
  dir_.Write("forms_full.txt", ReadFile(SourcePath("examples/forms_full.txt")));
  for (const char* input : {"forms.txt", "forms_full.txt"}) {
    SCOPED_TRACE(input);
    const RunResult n = Run({input});
    ASSERT_EQ(n.status, 0);
    ExpectReportLayout(n.out);
    const std::vector<std::string> nLines = SplitLines(n.out);
    for (const char* option : {"-m1", "-m1x"}) {
      SCOPED_TRACE(option);
      const RunResult m = Run({option, input});
      EXPECT_EQ(m.status, 0);
      EXPECT_EQ(m.err, "");
      ExpectReportLayout(m.out);
      const std::vector<std::string> mLines = SplitLines(m.out);
      ASSERT_EQ(mLines.size(), nLines.size());
      for (size_t i = 0; i < mLines.size(); ++i) {
        if (i == 12 || i == 13) {
          EXPECT_EQ(mLines[i], kExampleNm1Sd[i - 12]) << "line " << i + 1;
        } else {
          EXPECT_EQ(mLines[i], nLines[i]) << "line " << i + 1;
        }
      }
    }
  }
}

TEST_F(QzProgram, NamedOutputFileGetsTheBytesOfTheStandardOutputReport) {
  // The full example, whose fitted slots hold values this test does not fix in advance.
  dir_.Write("forms_full.txt", ReadFile(SourcePath("examples/forms_full.txt")));
  const RunResult toStdout = Run({"forms_full.txt"});
  ASSERT_EQ(toStdout.status, 0);
  const RunResult toFile = Run({"forms_full.txt", "report.txt"});
  EXPECT_EQ(toFile.status, 0);
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(toFile.err, "");
  EXPECT_EQ(ReadFile(dir_.File("report.txt")), toStdout.out);
}

TEST_F(QzProgram, BothDistributionsFillTheFittedSlots) {
  dir_.Write("forms_full.txt", ReadFile(SourcePath("examples/forms_full.txt")));
  const RunResult r = Run({"forms_full.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ExpectReportLayout(r.out);
  const std::vector<std::string> lines = SplitLines(r.out);
  const std::vector<std::string> golden = SplitLines(ExampleReport("forms_full.txt", false));
  ASSERT_EQ(lines.size(), 20u);
  // The moments and the moment methods are those of the example without distributions.
  for (int i = 0; i < 18; ++i) EXPECT_EQ(lines[i], golden[i]) << "line " << i + 1;
  // The fitted Stocking-Lord and Haebara fields are finite, non-zero and printed as %10.6lf.
  const std::regex fields(R"(^(Intercept    |Slope        )(.{10})  (.{10})  (.{10})  (.{10})$)");
  for (int i : {18, 19}) {
    SCOPED_TRACE(lines[i]);
    std::smatch m, g;
    ASSERT_TRUE(std::regex_match(lines[i], m, fields));
    ASSERT_TRUE(std::regex_match(golden[i], g, fields));
    EXPECT_EQ(m.str(4), g.str(4));
    EXPECT_EQ(m.str(5), g.str(5));
    for (int k : {2, 3}) {
      const double value = std::strtod(m.str(k).c_str(), nullptr);
      EXPECT_TRUE(std::isfinite(value));
      EXPECT_NE(m.str(k), "  0.000000");
      char formatted[64];
      std::snprintf(formatted, sizeof formatted, "%10.6f", value);
      EXPECT_EQ(m.str(k), formatted);
    }
  }
}

// One row of the argument table: the arguments, the name the report shows, the divisor, and the
// file the report goes to (null: standard output).
struct ArgumentCase {
  std::vector<std::string> args;
  const char* shownName;
  bool nm1;
  const char* outputFile;
};

const ArgumentCase kArgumentCases[] = {
    {{"forms.txt"}, "forms.txt", false, nullptr},
    {{"./forms.txt"}, "./forms.txt", false, nullptr},
    {{"forms.txt", "out.txt"}, "forms.txt", false, "out.txt"},
    {{"forms.txt", "out.txt", "extra"}, "forms.txt", false, nullptr},
    {{"forms.txt", "out.txt", "extra", "more"}, "forms.txt", false, nullptr},
    {{"-m1", "forms.txt"}, "forms.txt", true, nullptr},
    {{"-m1x", "forms.txt"}, "forms.txt", true, nullptr},
    {{"-m1", "forms.txt", "out.txt"}, "forms.txt", true, "out.txt"},
    {{"-m1x", "forms.txt", "out.txt"}, "forms.txt", true, "out.txt"},
    {{"-m1", "forms.txt", "out.txt", "extra"}, "forms.txt", true, nullptr},
    {{"-m1", "forms.txt", "out.txt", "extra", "more"}, "forms.txt", true, nullptr},
    // Only -m1 in first place is the option: these are input file names.
    {{"-m", "out.txt"}, "-m", false, "out.txt"},
    {{"-M1"}, "-M1", false, nullptr},
    {{"-m1", "-m1"}, "-m1", true, nullptr},
};

TEST(QzArguments, EachArgumentFormSettlesInputOutputAndDivisor) {
  for (const ArgumentCase& c : kArgumentCases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    SCOPED_TRACE(label);
    TempDir dir;
    // Copies of the example under the names that look like options.
    for (const char* name : {"forms.txt", "-m", "-M1", "-m1"}) dir.Write(name, ExampleInput());
    const std::set<std::string> before = Listing(dir.path());

    const RunResult r = RunQz(c.args, "", dir.path(), kTimeLimitSeconds);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string report = ExampleReport(c.shownName, c.nm1);
    std::set<std::string> expectedFiles = before;
    if (c.outputFile == nullptr) {
      EXPECT_EQ(r.out, report);
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(ReadFile(dir.File(c.outputFile)), report);
      expectedFiles.insert(c.outputFile);
    }
    EXPECT_EQ(Listing(dir.path()), expectedFiles);
  }
}

TEST(QzArguments, ThreeNamesNeitherCreateNorEmptyTheSecond) {
  TempDir dir;
  dir.Write("forms.txt", ExampleInput());
  dir.Write("out.txt", "earlier contents\n");
  const RunResult r = RunQz({"forms.txt", "out.txt", "extra"}, "", dir.path(), kTimeLimitSeconds);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ExampleReport("forms.txt", false));
  EXPECT_EQ(ReadFile(dir.File("out.txt")), "earlier contents\n");
  EXPECT_FALSE(FileExists(dir.File("extra")));
}

// One row of the failure table: the files the directory holds besides the example, the
// arguments, and the one message expected on standard output.
struct FailureCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> args;
  const char* message;
};

// Both ability sections with weights, five points on the new scale and four on the old.
const char kUnequalWeightedSections[] =
    "$Theta_Distribution\n-2.0 0.1\n-1.0 0.2\n0.0 0.4\n1.0 0.2\n2.0 0.1\n"
    "$Link_Theta_Distribution\n-1.5 0.2\n-0.5 0.3\n0.5 0.3\n1.5 0.2\n";

const FailureCase kFailureCases[] = {
    {"input file missing", {}, {"missing.txt", "out.txt"}, kOpenInputError},
    // A file named -m1 exists, but the option alone leaves no input name.
    {"option alone", {{"-m1", ExampleInput()}}, {"-m1"}, kOpenInputError},
    {"option and a missing input", {}, {"-m1", "missing.txt", "out.txt"}, kOpenInputError},
    // The reader's statuses 1, 2 and -1 all count as a reading failure.
    {"no header line",
     {{"bad.txt", "M01 1.2 -0.8 0.2\nM03 1.4 0.65 0.22\n"}},
     {"bad.txt", "out.txt"},
     kReadError},
    {"no link section",
     {{"bad.txt", "$Item_Parameters\nM01 1.2 -0.8 0.2\n"}},
     {"bad.txt", "out.txt"},
     kReadError},
    {"link item without namesake",
     {{"bad.txt", "$Item_Parameters\nM01 1.2 -0.8 0.2\n$Link_Item_Parameters\nM09 1.1 -0.5 0.2\n"}},
     {"-m1", "bad.txt", "out.txt"},
     kReadError},
    {"weighted distributions of different sizes",
     {{"unequal.txt", ExampleWith(kUnequalWeightedSections)}},
     {"unequal.txt", "out.txt"},
     kScalingError},
    {"weighted distributions of different sizes, option",
     {{"unequal.txt", ExampleWith(kUnequalWeightedSections)}},
     {"-m1", "unequal.txt", "out.txt"},
     kScalingError},
    {"output is a directory", {}, {"forms.txt", "adir"}, kOpenOutputError},
    {"output in a missing directory", {}, {"forms.txt", "nodir/out.txt"}, kOpenOutputError},
    {"output cannot be written", {}, {"forms.txt", "/dev/full"}, kWriteError},
    {"output cannot be written, option", {}, {"-m1", "forms.txt", "/dev/full"}, kWriteError},
};

TEST(QzFailures, EachFailurePrintsOneMessageAndLeavesFilesAlone) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.Write("forms.txt", ExampleInput());
    dir.Write("out.txt", "an earlier report\n");
    std::filesystem::create_directory(dir.File("adir"));
    for (const auto& [name, contents] : c.files) dir.Write(name, contents);
    const std::set<std::string> before = Listing(dir.path());

    const RunResult r = RunQz(c.args, "", dir.path(), kTimeLimitSeconds);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(r.err, "");
    // An existing output file is neither emptied nor rewritten; nothing is created.
    EXPECT_EQ(ReadFile(dir.File("out.txt")), "an earlier report\n");
    EXPECT_EQ(Listing(dir.path()), before);
  }
}

TEST(QzFailures, FailedWriteOnStandardOutputIsReportedOnStandardError) {
  TempDir dir;
  dir.Write("forms.txt", ExampleInput());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"forms.txt"}, std::vector<std::string>{"-m1", "forms.txt"}}) {
    SCOPED_TRACE(args.front());
    qztest::ChildSetup onFullDevice;
    onFullDevice.stdoutPath = "/dev/full";
    const qztest::RunResult r =
        qztest::RunQz(args, "", dir.path(), kTimeLimitSeconds, onFullDevice);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kWriteError);
  }
}

TEST_F(QzProgram, OneCommonItemWithTheNm1DivisorPrintsNotANumber) {
  dir_.Write("one.txt",
             "$Item_Parameters\nM01  1.20  -0.80  0.20\nM02  0.95   0.10  0.18\n"
             "$Link_Item_Parameters\nM01  1.10  -0.55  0.19\n");
  // How glibc's printf shows the not-a-numbers: with the sign bit set it prints "-nan". On x86 the
  // variance 0 / 0 (one item, divisor n - 1 = 0) is the default NaN, which has the sign bit set;
  // the square root, and the Mean/Sigma division, product and difference pass a NaN operand
  // through unchanged, so every one of them prints "-nan". Other processors' default NaN may be
  // positive; there the sign of the NaN texts is not checked.
  std::string expected = JoinLines({
      "QZ 1.1",
      "Input file: one.txt",
      "",
      "Number of common items: 1",
      "",
      "         Item Parameter Means",
      "               a         b        c",
      "New Form     1.2000  -0.8000   0.2000",
      "Old Form     1.1000  -0.5500   0.1900",
      "",
      "  Item Parameter Standard Deviations",
      "               a         b        c",
      "New Form       -nan     -nan     -nan",
      "Old Form       -nan     -nan     -nan",
      "",
      "Transformation Functions",
      "",
      "            Stocking-Lord   Haebara   Mean/Mean  Mean/Sigma",
      // Mean/Mean: A = 1.2 / 1.1 = 1.0909..., B = -0.55 + 0.8 A = 0.32272...
      "Intercept      0.000000    0.000000    0.322727        -nan",
      "Slope          0.000000    0.000000    1.090909        -nan",
  });
  const RunResult r = Run({"-m1", "one.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ExpectReportLayout(r.out);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(r.out, expected);
#else
  EXPECT_EQ(std::regex_replace(r.out, std::regex("-nan"), " nan"),
            std::regex_replace(expected, std::regex("-nan"), " nan"));
#endif

  // With the divisor N every standard deviation is 0, and Mean/Sigma is 0 / 0 (the same default
  // NaN).
  const RunResult n = Run({"one.txt"});
  EXPECT_EQ(n.status, 0);
  std::vector<std::string> lines = SplitLines(expected);
  lines[12] = "New Form     0.0000   0.0000   0.0000";
  lines[13] = "Old Form     0.0000   0.0000   0.0000";
  expected = JoinLines(lines);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(n.out, expected);
#else
  EXPECT_EQ(std::regex_replace(n.out, std::regex("-nan"), " nan"),
            std::regex_replace(expected, std::regex("-nan"), " nan"));
#endif
}

TEST_F(QzProgram, EqualNewDifficultiesPrintAnInfiniteMeanSigmaSlope) {
  // New b both 0.5 (sd 0), old b -1 and 1 (sd 1 with N): Mean/Sigma A = 1 / 0 = inf and
  // B = 0 - inf * 0.5 = -inf. Mean/Mean: A = 1.5 / 0.75 = 2, B = 0 - 2 * 0.5 = -1.
  dir_.Write("inf.txt",
             "$Item_Parameters\nX1 1.0 0.5 0.2\nX2 2.0 0.5 0.2\n"
             "$Link_Item_Parameters\nX1 0.5 -1.0 0.1\nX2 1.0 1.0 0.3\n");
  const RunResult r = Run({"inf.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, JoinLines({
                       "QZ 1.1",
                       "Input file: inf.txt",
                       "",
                       "Number of common items: 2",
                       "",
                       "         Item Parameter Means",
                       "               a         b        c",
                       "New Form     1.5000   0.5000   0.2000",
                       "Old Form     0.7500   0.0000   0.2000",
                       "",
                       "  Item Parameter Standard Deviations",
                       "               a         b        c",
                       "New Form     0.5000   0.0000   0.0000",
                       "Old Form     0.2500   1.0000   0.1000",
                       "",
                       "Transformation Functions",
                       "",
                       "            Stocking-Lord   Haebara   Mean/Mean  Mean/Sigma",
                       "Intercept      0.000000    0.000000   -1.000000        -inf",
                       "Slope          0.000000    0.000000    2.000000         inf",
                   }));
}

// The console dialogue's prompts, as they appear on a pipe (nothing echoed).
const char kInputPrompt[] = "\nPlease enter the input filename:";
const char kOutputPrompt[] = "\nPlease enter the output filename:";
const char kKeyPrompt[] =
    "\nUse N or N-1 for sd calculation? (Press N or n for N and others for N-1)\n";

std::string AllPrompts() { return std::string(kInputPrompt) + kOutputPrompt + kKeyPrompt; }

struct PipedKeyCase {
  const char* input;
  bool nm1;
};

// Without a terminal the rest of the output name's line is skipped and the key is the next
// character; the end of the input there counts as a key other than N and n.
const PipedKeyCase kPipedKeyCases[] = {
    {"forms.txt out.txt\nn", false},  {"forms.txt out.txt\nN", false},
    {"forms.txt\nout.txt\nY", true},  {"forms.txt out.txt\nx", true},
    {"forms.txt out.txt\n\n", true},  {"forms.txt out.txt\n", true},
    {"forms.txt out.txt", true},      {"forms.txt out.txt trailing words\nn", false},
    {"forms.txt out.txt n\nx", true}, {"\n  forms.txt\n\n\t out.txt   \nnope\n", false},
};

TEST(QzDialogue, PipedKeyFollowsTheLineOfTheOutputName) {
  for (const PipedKeyCase& c : kPipedKeyCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.input)));
    TempDir dir;
    dir.Write("forms.txt", ExampleInput());
    const RunResult r = RunQz({}, c.input, dir.path(), kTimeLimitSeconds);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, AllPrompts() + (c.nm1 ? " using N-1." : " using N."));
    EXPECT_EQ(ReadFile(dir.File("out.txt")), ExampleReport("forms.txt", c.nm1));
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>({"forms.txt", "out.txt"}));
  }
}

// `count` characters of path that name `file` in the current directory, padded in front with
// "./" (and one more slash when the length needs it).
std::string PaddedPath(const std::string& file, size_t count) {
  std::string path;
  while (path.size() + 2 + file.size() <= count) path += "./";
  if (path.size() + file.size() < count) path += "/";
  return path + file;
}

struct DialogueFailureCase {
  const char* label;
  std::string input;
  std::string out;  // expected standard output
};

const DialogueFailureCase kDialogueFailureCases[] = {
    {"input ends at once", "", std::string(kInputPrompt) + kOpenInputError},
    {"input ends after white space", " \n\t\n", std::string(kInputPrompt) + kOpenInputError},
    // Ending before the output name: nothing is read, so a missing input file does not matter.
    {"input ends before the output name", "forms.txt",
     std::string(kInputPrompt) + kOutputPrompt + kOpenOutputError},
    {"input ends before the output name of a missing input", "missing.txt \n",
     std::string(kInputPrompt) + kOutputPrompt + kOpenOutputError},
    // Names of 256 characters do not fit the 255 characters of a typed name. Both would name
    // existing places if taken whole, and a truncated one would name a new file.
    {"input name too long", PaddedPath("forms.txt", 256) + " out.txt\nn",
     std::string(kInputPrompt) + kOpenInputError},
    {"output name too long", "forms.txt " + PaddedPath("out.txt", 256) + "\nn",
     std::string(kInputPrompt) + kOutputPrompt + kOpenOutputError},
    // Failures after the dialogue follow the key's text on the same line.
    {"missing input after the dialogue", "missing.txt out.txt\nn",
     AllPrompts() + " using N." + kOpenInputError},
    {"reading error after the dialogue", "bad.txt out.txt\nx",
     AllPrompts() + " using N-1." + kReadError},
    {"output a directory after the dialogue", "forms.txt adir\nx",
     AllPrompts() + " using N-1." + kOpenOutputError},
};

TEST(QzDialogue, FailuresPrintTheirMessageAfterThePrompts) {
  for (const DialogueFailureCase& c : kDialogueFailureCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.Write("forms.txt", ExampleInput());
    dir.Write("bad.txt", "no header line here\n");
    std::filesystem::create_directory(dir.File("adir"));
    const std::set<std::string> before = Listing(dir.path());
    const RunResult r = RunQz({}, c.input, dir.path(), kTimeLimitSeconds);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Listing(dir.path()), before);
  }
}

TEST(QzDialogue, NamesOf255CharactersAreAccepted) {
  TempDir dir;
  dir.Write("forms.txt", ExampleInput());
  const std::string input = PaddedPath("forms.txt", 255), output = PaddedPath("out.txt", 255);
  ASSERT_EQ(input.size(), 255u);
  ASSERT_EQ(output.size(), 255u);
  const RunResult r = RunQz({}, input + "\n" + output + "\nn", dir.path(), kTimeLimitSeconds);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, AllPrompts() + " using N.");
  EXPECT_EQ(ReadFile(dir.File("out.txt")), ExampleReport(input, false));
}

// qz started without arguments on a pseudo-terminal. The test keeps the terminal's slave side
// open, so its settings can be read while qz runs and after it has ended.
// With job control, qz runs in its own process group under a parent that stays in the terminal's
// session, as a shell runs a job: a stop signal then really stops it (in a group without such a
// parent the system discards stops). The parent ends with qz's exit status.
struct TerminalOptions {
  std::vector<int> ignoredSignals;  // set to be ignored before qz starts, as nohup does
  bool jobControl = false;
};

class TerminalSession {
 public:
  TerminalSession() = default;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession() {
    for (pid_t pid : {qzPid_, pid_}) {
      if (pid > 0) kill(pid, SIGKILL);
    }
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // Starts qz in `cwd` with the terminal on its standard input, output and error. The terminal is
  // not made qz's controlling terminal, so no hang-up reaches the test when qz ends.
  bool Start(const std::string& cwd, const TerminalOptions& options = {}) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return false;
    if (tcgetattr(slave_, &before_) != 0) return false;
    int pidPipe[2];
    if (pipe(pidPipe) != 0) return false;
    const std::string program = qztest::QzPath();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setsid();
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      if (slave_ > 2) close(slave_);
      close(pidPipe[0]);
      if (chdir(cwd.c_str()) != 0) _exit(127);
      signal(SIGPIPE, SIG_DFL);
      for (int signalNumber : options.ignoredSignals) signal(signalNumber, SIG_IGN);
      const pid_t qz = options.jobControl ? fork() : getpid();
      if (qz > 0 && options.jobControl) RunAsJobParent(qz, pidPipe[1]);
      if (options.jobControl) setpgid(0, 0);
      if (!options.jobControl && write(pidPipe[1], &qz, sizeof qz) != sizeof qz) _exit(127);
      close(pidPipe[1]);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pidPipe[1]);
    const bool known = read(pidPipe[0], &qzPid_, sizeof qzPid_) == sizeof qzPid_;
    close(pidPipe[0]);
    return known;
  }

  // Sends a signal to qz itself.
  void Signal(int signalNumber) { ASSERT_EQ(kill(qzPid_, signalNumber), 0); }

  // Waits until qz is stopped (or, with `stopped` false, runs again).
  bool WaitUntilStopped(bool stopped) {
    const auto deadline = Deadline();
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string stat = ReadFile("/proc/" + std::to_string(qzPid_) + "/stat");
      const std::size_t close = stat.rfind(')');
      if (close != std::string::npos && close + 2 < stat.size() &&
          (stat[close + 2] == 'T') == stopped) {
        return true;
      }
      ReadSome(10);
    }
    return false;
  }

  void SetSettings(const termios& settings) { ASSERT_EQ(tcsetattr(slave_, TCSANOW, &settings), 0); }

  // The terminal's settings now.
  termios Now() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  // Reads what qz writes until the transcript holds `text` after what earlier waits consumed.
  bool WaitFor(const std::string& text) {
    const auto deadline = Deadline();
    for (;;) {
      const size_t at = Transcript().find(text, searchFrom_);
      if (at != std::string::npos) {
        searchFrom_ = at + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      ReadSome(100);
    }
  }

  // Waits until qz has switched the terminal to reading single keys without echo.
  bool WaitForKeyMode() {
    const auto deadline = Deadline();
    while (std::chrono::steady_clock::now() < deadline) {
      termios now;
      if (tcgetattr(slave_, &now) != 0) return false;
      if ((now.c_lflag & (ICANON | ECHO)) == 0) return true;
      ReadSome(10);
    }
    return false;
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Waits for qz to end and collects the rest of its output; returns its exit status, or -1.
  int Finish() {
    const auto deadline = Deadline();
    int status = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      ReadSome(20);
      ended = waitpid(pid_, &status, WNOHANG) == pid_;
    }
    if (!ended) return -1;
    pid_ = -1;
    qzPid_ = -1;
    tcgetattr(slave_, &after_);
    leftover_ = PendingInput();
    close(slave_);
    slave_ = -1;
    while (ReadSome(500)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Everything written to the terminal, qz's output and the echo of what was typed, with the
  // carriage returns of the terminal's line ends taken out.
  std::string Transcript() const {
    std::string text;
    for (char ch : raw_) {
      if (ch != '\r') text += ch;
    }
    return text;
  }

  const termios& before() const { return before_; }
  const termios& after() const { return after_; }
  // What was typed and not read by qz, left for the next program on the terminal.
  const std::string& leftover() const { return leftover_; }

 private:
  static std::chrono::steady_clock::time_point Deadline() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(20);
  }

  // Reads what is there within `ms` milliseconds; false when nothing came or the terminal closed.
  bool ReadSome(int ms) {
    pollfd fd = {master_, POLLIN, 0};
    if (poll(&fd, 1, ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    raw_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  // In the job's parent: waits for qz (stops do not end the wait) and ends with its status.
  [[noreturn]] static void RunAsJobParent(pid_t qz, int pidPipe) {
    setpgid(qz, qz);
    if (write(pidPipe, &qz, sizeof qz) != sizeof qz) _exit(127);
    close(pidPipe);
    int status = 0;
    while (waitpid(qz, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }

  // The input bytes the terminal still holds, read without waiting.
  std::string PendingInput() const {
    termios now = Now();
    now.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    now.c_cc[VMIN] = 0;
    now.c_cc[VTIME] = 0;
    if (tcsetattr(slave_, TCSANOW, &now) != 0) return "<unknown>";
    char buffer[256];
    const ssize_t n = read(slave_, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;    // the child: qz itself, or the job's parent
  pid_t qzPid_ = -1;  // qz
  termios before_{}, after_{};
  std::string leftover_;
  std::string raw_;
  size_t searchFrom_ = 0;
};

struct TerminalKeyCase {
  const char* label;
  const char* key;
  bool nm1;
};

const TerminalKeyCase kTerminalKeyCases[] = {
    {"n", "n", false},
    {"x", "x", true},
    {"Enter", "\r", true},
};

TEST(QzTerminal, SingleKeyIsReadAtOnceWithoutEchoAndTheTerminalIsRestored) {
  for (const TerminalKeyCase& c : kTerminalKeyCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.Write("forms.txt", ExampleInput());
    TerminalSession session;
    ASSERT_TRUE(session.Start(dir.path()));
    ASSERT_TRUE(session.WaitFor(kInputPrompt)) << session.Transcript();
    session.Type("forms.txt\r");
    ASSERT_TRUE(session.WaitFor(kOutputPrompt)) << session.Transcript();
    session.Type("out.txt\r");
    ASSERT_TRUE(session.WaitFor(kKeyPrompt)) << session.Transcript();
    ASSERT_TRUE(session.WaitForKeyMode()) << "the terminal still waits for a line or echoes";
    // One key and no line end: qz must go on by itself.
    session.Type(c.key);
    ASSERT_EQ(session.Finish(), 0) << session.Transcript();

    // The typed names are echoed by the terminal; the key is not.
    EXPECT_EQ(session.Transcript(), std::string(kInputPrompt) + "forms.txt\n" + kOutputPrompt +
                                        "out.txt\n" + kKeyPrompt +
                                        (c.nm1 ? " using N-1." : " using N."));
    EXPECT_EQ(ReadFile(dir.File("out.txt")), ExampleReport("forms.txt", c.nm1));

    // The settings the terminal had before qz ran are back: line input and echo included.
    const termios& b = session.before();
    const termios& a = session.after();
    EXPECT_NE(a.c_lflag & ICANON, 0u);
    EXPECT_NE(a.c_lflag & ECHO, 0u);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
    EXPECT_EQ(a.c_cc[VTIME], b.c_cc[VTIME]);
  }
}

// Starts qz on a terminal in a directory with the example input and answers the two names;
// returns once qz waits for its key without echo.
void StartAtTheKey(TerminalSession& session, const TempDir& dir,
                   const TerminalOptions& options = {}) {
  dir.Write("forms.txt", ExampleInput());
  ASSERT_TRUE(session.Start(dir.path(), options));
  ASSERT_TRUE(session.WaitFor(kInputPrompt)) << session.Transcript();
  session.Type("forms.txt\r");
  ASSERT_TRUE(session.WaitFor(kOutputPrompt)) << session.Transcript();
  session.Type("out.txt\r");
  ASSERT_TRUE(session.WaitFor(kKeyPrompt)) << session.Transcript();
  ASSERT_TRUE(session.WaitForKeyMode()) << "the terminal still waits for a line or echoes";
}

bool InLineMode(const termios& settings) {
  return (settings.c_lflag & ICANON) != 0 && (settings.c_lflag & ECHO) != 0;
}

// Signals the caller set to be ignored (nohup, trap '' INT) stay ignored while the key is read.
TEST(QzTerminal, IgnoredSignalsStayIgnoredWhileTheKeyIsRead) {
  const std::vector<int> ignored = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
  TempDir dir;
  TerminalSession session;
  TerminalOptions options;
  options.ignoredSignals = ignored;
  StartAtTheKey(session, dir, options);
  for (int signalNumber : ignored) session.Signal(signalNumber);
  session.Type("n");
  ASSERT_EQ(session.Finish(), 0) << session.Transcript();
  EXPECT_EQ(ReadFile(dir.File("out.txt")), ExampleReport("forms.txt", false));
  EXPECT_TRUE(InLineMode(session.after()));
}

// A signal that is not ignored still ends the run, with the terminal restored.
TEST(QzTerminal, InterruptDuringTheKeyRestoresTheTerminal) {
  TempDir dir;
  TerminalSession session;
  StartAtTheKey(session, dir);
  session.Signal(SIGINT);
  EXPECT_EQ(session.Finish(), -1) << "qz should end by the signal";
  EXPECT_TRUE(InLineMode(session.after()));
  EXPECT_FALSE(FileExists(dir.File("out.txt")));
}

// Ctrl-Z and fg: while stopped the terminal is as it was before; once continued, qz reads its key
// without echo again, even after the shell set the terminal back to line mode meanwhile.
TEST(QzTerminal, StopAndContinueGiveTheKeyModeBack) {
  TempDir dir;
  TerminalSession session;
  TerminalOptions options;
  options.jobControl = true;
  StartAtTheKey(session, dir, options);

  session.Signal(SIGTSTP);
  ASSERT_TRUE(session.WaitUntilStopped(true));
  EXPECT_TRUE(InLineMode(session.Now())) << "stopped with the terminal in key mode";
  session.Signal(SIGCONT);
  ASSERT_TRUE(session.WaitUntilStopped(false));
  ASSERT_TRUE(session.WaitForKeyMode()) << "continued in line mode";

  session.Type("n");
  ASSERT_EQ(session.Finish(), 0) << session.Transcript();
  EXPECT_EQ(ReadFile(dir.File("out.txt")), ExampleReport("forms.txt", false));
  EXPECT_TRUE(InLineMode(session.after()));
}

// A stopped qz whose terminal the shell changed gets key mode back by the continue alone.
TEST(QzTerminal, ContinueRestoresKeyModeAfterAnExternalStop) {
  TempDir dir;
  TerminalSession session;
  TerminalOptions options;
  options.jobControl = true;
  StartAtTheKey(session, dir, options);
  session.Signal(SIGSTOP);  // cannot be caught: the terminal stays as qz left it
  ASSERT_TRUE(session.WaitUntilStopped(true));
  termios line = session.Now();
  line.c_lflag |= ICANON | ECHO;  // what a shell does before its next prompt
  session.SetSettings(line);
  session.Signal(SIGCONT);
  ASSERT_TRUE(session.WaitForKeyMode()) << "continued in line mode";
  session.Type("x");
  ASSERT_EQ(session.Finish(), 0) << session.Transcript();
  EXPECT_EQ(ReadFile(dir.File("out.txt")), ExampleReport("forms.txt", true));
}

// A key that sends several bytes is one key: the rest does not stay for the shell to read.
TEST(QzTerminal, MultiByteKeyIsReadWhole) {
  const struct {
    const char* label;
    const char* key;
    bool nm1;
  } cases[] = {
      {"arrow up", "\x1b[A", true},
      {"function key", "\x1b[15~", true},
      {"letter outside ASCII", "\xc3\xa9", true},
      {"n then more", "nnn", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    TerminalSession session;
    StartAtTheKey(session, dir);
    session.Type(c.key);
    ASSERT_EQ(session.Finish(), 0) << session.Transcript();
    EXPECT_EQ(session.leftover(), "");
    EXPECT_EQ(ReadFile(dir.File("out.txt")), ExampleReport("forms.txt", c.nm1));
    EXPECT_TRUE(InLineMode(session.after()));
  }
}

// --- ability rows at full precision -------------------------------------------------------------

// Lines 19 and 20 of a report with these coefficients.
std::vector<std::string> CoefficientLines(const double slopes[4], const double intercepts[4]) {
  char intercept[128], slope[128];
  std::snprintf(intercept, sizeof intercept, "Intercept    %10.6f  %10.6f  %10.6f  %10.6f",
                intercepts[0], intercepts[1], intercepts[2], intercepts[3]);
  std::snprintf(slope, sizeof slope, "Slope        %10.6f  %10.6f  %10.6f  %10.6f", slopes[0],
                slopes[1], slopes[2], slopes[3]);
  return {intercept, slope};
}

// The coefficients of the example's four common items with the old form's ability points, with
// or without the weights, computed by the engine on tables built here.
std::vector<std::string> ExampleCoefficientLines(std::vector<double> points,
                                                 std::vector<double> weights) {
  double newA[] = {1.20, 1.40, 0.80, 1.10}, newB[] = {-0.80, 0.65, 1.30, -1.45},
         newC[] = {0.20, 0.22, 0.15, 0.25};
  double oldA[] = {1.10, 1.25, 0.70, 1.00}, oldB[] = {-0.55, 0.95, 1.70, -1.20},
         oldC[] = {0.19, 0.21, 0.16, 0.24};
  const ItemParamTable newCommon = {newA, newB, newC};
  const ItemParamTable old = {oldA, oldB, oldC};
  const ThetaDistribution none = {nullptr, nullptr};
  const ThetaDistribution oldThetas = {points.data(), weights.empty() ? nullptr : weights.data()};
  double slopes[4], intercepts[4];
  EXPECT_EQ(CalculateScalings(4, 0, static_cast<std::int32_t>(points.size()), newCommon, old, none,
                              oldThetas, 0, slopes, intercepts),
            0);
  return CoefficientLines(slopes, intercepts);
}

// A first ability row written at full precision, longer than any fixed field storage, still has
// two columns: the Stocking-Lord fit uses its weights.
TEST(QzInput, FullPrecisionFirstAbilityRowKeepsItsWeights) {
  qztest::ThrowOnFatalNumericReport();
  std::vector<double> points = {-3.9999999999999996};
  std::vector<double> weights = {0.00013383022576488537};
  std::string section = "$Link_Theta_Distribution\n-3.9999999999999996 0.00013383022576488537\n";
  for (int k = 1; k <= 16; k++) {
    const double point = -4.0 + 0.5 * k;
    const double weight = std::exp(-0.5 * point * point) / 5.0;  // full of digits
    char row[64];
    std::snprintf(row, sizeof row, "%.17g %.17g\n", point, weight);
    section += row;
    points.push_back(std::strtod(row, nullptr));
    weights.push_back(std::strtod(std::strchr(row, ' '), nullptr));
  }
  const std::vector<std::string> weighted = ExampleCoefficientLines(points, weights);
  ASSERT_NE(weighted, ExampleCoefficientLines(points, {})) << "the weights must matter here";

  TempDir dir;
  dir.Write("in.txt", ExampleInput() + section);
  const RunResult r = RunQz({"in.txt"}, "", dir.path(), kTimeLimitSeconds);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_EQ(lines.size(), 20u) << r.out;
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 18, lines.end()), weighted);
}

// Without weights the Stocking-Lord fit takes every k-th point, k = N div 200: for 201 to 399
// points that is the first 200, and the rest of the section is not used.
TEST(QzInput, UnweightedSampleTakesEveryKthPointFromTheFirst) {
  const auto section = [](const std::vector<double>& points) {
    std::string text = "$Link_Theta_Distribution\n";
    for (double point : points) {
      char row[32];
      std::snprintf(row, sizeof row, "%.6f\n", point);
      text += row;
    }
    return text;
  };
  const auto report = [&](const std::vector<double>& points) {
    TempDir dir;
    dir.Write("in.txt", ExampleInput() + section(points));
    const RunResult r = RunQz({"in.txt"}, "", dir.path(), kTimeLimitSeconds);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.out;
  };
  for (int n : {201, 300, 399, 400, 650}) {
    SCOPED_TRACE(n);
    std::vector<double> grid;  // sorted from low to high
    for (int i = 0; i < n; i++) grid.push_back(-4.0 + 8.0 * i / (n - 1));
    const int k = n / 200;
    std::vector<double> sample;
    for (int i = 0; i < 200; i++) sample.push_back(grid[static_cast<std::size_t>(i * k)]);
    EXPECT_EQ(report(grid), report(sample));
    // Which 200 points are taken shows: the last 200 of the grid give another fit.
    EXPECT_NE(report(sample), report(std::vector<double>(grid.end() - 200, grid.end())));
  }
}

// A name is cut at its eighth byte: four 2-byte letters fill it, and the scan for a goes on.
TEST(QzInput, NamesAreCutAtTheirEighthByte) {
  TempDir dir;
  const std::string four = "\xc3\x84\xc3\x84\xc3\x84\xc3\x84";  // four letters, 8 bytes
  const std::string five = four + "\xc3\x84";
  const auto input = [](const std::string& name) {
    return "$Item_Parameters\n" + name + " 1.2 -0.8 0.2\nM02 0.95 0.1 0.18\n" +
           "$Link_Item_Parameters\n" + name + " 1.1 -0.55 0.19\nM02 0.9 0.1 0.18\n";
  };
  dir.Write("five.txt", input(five));
  const RunResult fiveLetters = RunQz({"five.txt"}, "", dir.path(), kTimeLimitSeconds);
  EXPECT_EQ(fiveLetters.status, 1);
  EXPECT_EQ(fiveLetters.out, kReadError);
  // Four letters and a digit: the digit is a, so the new form's a values are 5 and 0.95.
  dir.Write("four.txt", input(four + "5"));
  const RunResult fourLetters = RunQz({"four.txt"}, "", dir.path(), kTimeLimitSeconds);
  ASSERT_EQ(fourLetters.status, 0) << fourLetters.out;
  char means[64];
  std::snprintf(means, sizeof means, "New Form  %9.4f%9.4f%9.4f", (5.0 + 0.95) / 2, (1.2 + 0.1) / 2,
                (-0.8 + 0.18) / 2);
  EXPECT_EQ(SplitLines(fourLetters.out)[7], means);
}

}  // namespace
