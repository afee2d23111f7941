// Hostile input through the real qz: files made badly by hand or by script, odd file-system
// objects, closed standard streams and degenerate numbers. Whatever the input, a run ends with its
// report (status 0) or one of its fixed failures (status 1) — never a crash, a sanitizer report, a
// hang, or an output file touched after a failure.
//
// Every run is a child process under a time limit that is generous on purpose: each case ends in
// milliseconds, so hitting the limit means a hang, not a slow machine. The limit is no benchmark.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using qztest::ExampleInput;
using qztest::FullExampleInput;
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

// Bound on one run: far above the milliseconds a case takes, even under the sanitizers.
constexpr int kTimeLimitSeconds = 30;
// The million-row input takes a few seconds to read; its bound is as generous.
constexpr int kLargeTimeLimitSeconds = 300;

const char kSentinel[] = "an earlier report that must survive\n";

// The fatal numeric report for each reason the program can give.
std::vector<std::string> FatalReports() {
  std::vector<std::string> reports;
  for (const char* reason : {"allocation failure in dvector()", "allocation failure 1 in matrix()",
                             "allocation failure 2 in matrix()", "too many iterations in dfpmin",
                             "Roundoff problem in lnsrch."}) {
    reports.push_back(std::string("Numerical Recipes run-time error...\n") + reason +
                      "\n...now exiting to system...\n");
  }
  return reports;
}

// Checks the one property every run has: it ended by itself, with status 0 and a 20-line report
// in the output file and nothing else printed, or with status 1, exactly one fixed failure (a
// message on standard output, or the fatal report on standard error) and the output file as it
// was. Anything a sanitizer prints fails the check, since no fixed outcome contains it.
void ExpectAFixedEnd(const RunResult& r, const std::string& outputPath) {
  ASSERT_FALSE(r.timedOut) << "no end within the time limit";
  ASSERT_EQ(r.signal, 0) << "ended by a signal\n" << r.err;
  ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
  const std::string output = ReadFile(outputPath);
  if (r.status == 0) {
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = SplitLines(output);
    ASSERT_EQ(lines.size(), 20u) << output;
    EXPECT_EQ(output.back(), '\n');
    EXPECT_EQ(lines[0], "QZ 1.1");
    EXPECT_EQ(lines[15], "Transformation Functions");
    return;
  }
  EXPECT_EQ(output, kSentinel) << "the output file was touched by a failing run";
  const std::vector<std::string> fatal = FatalReports();
  const bool message = (r.out == kReadError || r.out == kScalingError || r.out == kOpenInputError ||
                        r.out == kOpenOutputError) &&
                       r.err.empty();
  const bool fatalReport =
      r.out.empty() && std::find(fatal.begin(), fatal.end(), r.err) != fatal.end();
  EXPECT_TRUE(message || fatalReport) << "stdout: " << r.out << "\nstderr: " << r.err;
}

// --- inputs ------------------------------------------------------------------------------------

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "fixture text not found: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string Escape(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\/])");
  return std::regex_replace(text, special, R"(\$&)");
}

// The report of examples/forms.txt, saved as in.txt, with the divisor N, as the program's
// documentation gives it; one exact pattern per line.
std::vector<std::string> ExampleReport() {
  std::vector<std::string> patterns;
  for (const std::string& line : qztest::ExampleReportLines("in.txt")) {
    patterns.push_back(Escape(line));
  }
  return patterns;
}

// The example's report with some lines (numbered from 1) given as patterns of their own.
std::vector<std::string> ExampleReportWith(
    const std::vector<std::pair<int, std::string>>& changed) {
  std::vector<std::string> patterns = ExampleReport();
  for (const auto& [line, pattern] : changed)
    patterns[static_cast<std::size_t>(line - 1)] = pattern;
  return patterns;
}

// A not-a-number in a right-aligned field; its sign is the arithmetic's and not fixed by any rule.
const std::string kNan = " *-?nan";

// --- the hostile table -------------------------------------------------------------------------

enum class Outcome { kReport, kReadError };

struct HostileCase {
  const char* name;
  std::string contents;  // in.txt
  Outcome outcome;
  std::vector<std::string> report;  // kReport: a pattern per line, or empty
  std::string equivalent;           // kReport: an input whose report must be identical, or empty
};

std::string LongLine(std::size_t length, char fill) { return std::string(length, fill); }

std::vector<HostileCase> HostileCases() {
  const std::string example = ExampleInput();
  const std::string full = FullExampleInput();
  const std::string linkRow = "M03  1.25   0.95  0.21";

  // A 10,000-character line with "$" at offsets 499 and 999, where a reader that split long
  // lines into 499- or 999-character pieces would see a header line.
  std::string splitTrap = LongLine(10000, 'x');
  splitTrap.replace(499, 16, "$Item_Parameters");
  splitTrap.replace(999, 21, "$Link_Item_Parameters");

  // Exact binary fractions, written in decimal and as hexadecimal floating constants.
  const std::string decimal =
      "$Item_Parameters\nA 1.25 -0.5 0.1875\nB 0.75 0.25 0.25\nC 1.5 1.125 0.125\n"
      "$Link_Item_Parameters\nA 1.125 -0.25 0.1875\nB 0.625 0.5 0.25\nC 1.375 1.5 0.125\n";
  const std::string hex =
      "$Item_Parameters\nA 0x1.4p0 -0x1p-1 0x3p-4\nB 0x.cp0 0x1p-2 0X1P-2\nC 0x1.8p+0 0x9p-3 "
      "0x1p-3\n$Link_Item_Parameters\nA 0x1.2p0 -0x.4p0 0x1.8p-3\nB 0xap-4 0x.8p0 0x4p-4\n"
      "C 0x1.6p0 0x3p-1 0x2p-4\n";

  // Moments that overflow from finite numbers: a sum of the old form's a of 4e308, and squared
  // deviations of the old form's b of 1e400.
  const std::string overflow =
      ReplaceAll(ReplaceAll(ReplaceAll(ReplaceAll(example, "M01  1.10  -0.55", "M01  1e308 1e200"),
                                       "M03  1.25   0.95", "M03  1e308 -1e200"),
                            "M04  0.70   1.70", "M04  1e308 1e200"),
                 "M05  1.00  -1.20", "M05  1e308 -1e200");

  // Names of exactly 8 characters, and of 9 whose ninth character (a digit) the scan takes as a.
  const std::string eight =
      "$Item_Parameters\nABCDEFGH 1.20 -0.80 0.20\nABCDEFGX 0.95 0.10 0.18\n"
      "$Link_Item_Parameters\nABCDEFGH 1.10 -0.55 0.19\nABCDEFGX 1.25 0.95 0.21\n";
  const std::string nine = Replace(eight, "ABCDEFGH 1.10 -0.55 0.19", "ABCDEFGH1 1.10 -0.55");
  const std::string nineMeaning =
      Replace(eight, "ABCDEFGH 1.10 -0.55 0.19", "ABCDEFGH 1 1.10 -0.55");

  // Names that are bytes outside ASCII: UTF-8 letters (8 bytes for 4 letters), a euro sign, raw
  // high bytes. They match byte for byte, like any name.
  const std::string utf8Names =
      "$Item_Parameters\n\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f 1.20 -0.80 0.20\n"
      "\xe2\x82\xac"
      "01 0.95 0.10 0.18\n\xff\xfe\x80 1.40 0.65 0.22\n"
      "$Link_Item_Parameters\n\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f 1.10 -0.55 0.19\n"
      "\xff\xfe\x80 1.25 0.95 0.21\n";
  const std::string asciiNames =
      "$Item_Parameters\nAOUS 1.20 -0.80 0.20\nE01 0.95 0.10 0.18\nHIGH 1.40 0.65 0.22\n"
      "$Link_Item_Parameters\nAOUS 1.10 -0.55 0.19\nHIGH 1.25 0.95 0.21\n";

  std::string crlfRows;  // CRLF on every row, plain line feeds on the header lines
  for (const std::string& line : SplitLines(full)) {
    crlfRows += line + (line[0] == '$' ? "\n" : "\r\n");
  }

  return {
      {"empty file", "", Outcome::kReadError, {}, ""},
      {"a file of only $", "$", Outcome::kReadError, {}, ""},
      {"a file of only a $ line", "$\n", Outcome::kReadError, {}, ""},
      {"NUL byte after a row's values ends the row's text",
       Replace(example, "M02  0.95   0.10  0.18", std::string("M02  0.95   0.10  0.18\0junk", 27)),
       Outcome::kReport, ExampleReport(), ""},
      {"NUL bytes in a line before the first header",
       Replace(example, "(this line", std::string("\0\0(this line", 12)), Outcome::kReport,
       ExampleReport(), ""},
      {"NUL byte after a header's keyword",
       Replace(example, "$Link_Item_Parameters", std::string("$Link_Item_Parameters\0x", 23)),
       Outcome::kReport, ExampleReport(), ""},
      {"NUL byte between a row's numbers",
       Replace(example, linkRow, std::string("M03  1.25\0   0.95  0.21", 23)),
       Outcome::kReadError,
       {},
       ""},
      {"NUL byte at the start of a header line is a bad row",
       Replace(example, "$Link_Item_Parameters", std::string("\0$Link_Item_Parameters", 22)),
       Outcome::kReadError,
       {},
       ""},
      {"10,000-character line before the first header is ignored whole", splitTrap + "\n" + example,
       Outcome::kReport, ExampleReport(), ""},
      {"10,000-character row fails its section",
       Replace(example, linkRow, linkRow + " " + splitTrap),
       Outcome::kReadError,
       {},
       ""},
      {"10,000-character item row of a short line plus padding",
       Replace(example, linkRow, linkRow + LongLine(10000, ' ')),
       Outcome::kReadError,
       {},
       ""},
      {"10,000-character header line: the rest is a remark",
       Replace(example, "$Link_Item_Parameters", "$Link_Item_Parameters " + splitTrap),
       Outcome::kReport, ExampleReport(), ""},
      // 1e999 reads as infinity: the old form's mean a is inf, its standard deviation not a
      // number (inf - inf), and Mean/Mean's slope 1.125 / inf = 0, its intercept 0.225 - 0.
      {"1e999", Replace(example, "M01  1.10", "M01  1e999"), Outcome::kReport,
       ExampleReportWith(
           {{9, Escape("Old Form        inf   0.2250   0.2000")},
            {14, "Old Form  " + kNan + Escape("   1.1546   0.0292")},
            {19, Escape("Intercept      0.000000    0.000000    0.225000    0.303784")},
            {20, Escape("Slope          0.000000    0.000000    0.000000    1.050460")}}),
       ""},
      // -1e999: mean -inf, and the slope 1.125 / -inf is a negative zero.
      {"-1e999", Replace(example, "M01  1.10", "M01  -1e999"), Outcome::kReport,
       ExampleReportWith(
           {{9, Escape("Old Form       -inf   0.2250   0.2000")},
            {14, "Old Form  " + kNan + Escape("   1.1546   0.0292")},
            {19, Escape("Intercept      0.000000    0.000000    0.225000    0.303784")},
            {20, Escape("Slope          0.000000    0.000000   -0.000000    1.050460")}}),
       ""},
      // nan in the old form's a spreads to its moments and to Mean/Mean; Mean/Sigma reads only b.
      {"nan", Replace(example, "M01  1.10", "M01  nan"), Outcome::kReport,
       ExampleReportWith(
           {{9, "Old Form  " + kNan + Escape("   0.2250   0.2000")},
            {14, "Old Form  " + kNan + Escape("   1.1546   0.0292")},
            {19, Escape("Intercept      0.000000    0.000000  ") + kNan + Escape("    0.303784")},
            {20, Escape("Slope          0.000000    0.000000  ") + kNan + Escape("    1.050460")}}),
       ""},
      // inf as the new form's b of M01: mean b inf, Mean/Mean's intercept 0.225 - 1.111 * inf.
      {"inf", Replace(example, "M01  1.20  -0.80", "M01  1.20  inf"), Outcome::kReport,
       ExampleReportWith(
           {{8, Escape("New Form     1.1250      inf   0.2050")},
            {13, "New Form     0\\.2165  " + kNan + "   0\\.0364"},
            {19, Escape("Intercept      0.000000    0.000000        -inf  ") + kNan},
            {20, Escape("Slope          0.000000    0.000000    1.111111  ") + kNan}}),
       ""},
      {"hexadecimal floating constants read like their decimal values",
       hex,
       Outcome::kReport,
       {},
       decimal},
      // Old a: mean 4e308 / 4 overflows to inf and so does its deviation; old b: mean exactly 0,
      // squared deviations inf. Mean/Mean's slope 1.125 / inf = 0; Mean/Sigma's slope inf / 1.0991
      // and its intercept 0 - inf * (-0.075).
      {"numbers that overflow to infinity in the moments", overflow, Outcome::kReport,
       ExampleReportWith(
           {{9, Escape("Old Form        inf   0.0000   0.2000")},
            {14, Escape("Old Form        inf      inf   0.0292")},
            {19, Escape("Intercept      0.000000    0.000000    0.000000         inf")},
            {20, Escape("Slope          0.000000    0.000000    0.000000         inf")}}),
       ""},
      {"item names of 8 characters",
       eight,
       Outcome::kReport,
       {},
       ReplaceAll(eight, "ABCDEFG", "N")},
      {"an item name of 9 characters is cut and the scan goes on after the eighth",
       nine,
       Outcome::kReport,
       {},
       nineMeaning},
      {"an item name of 9 characters ending in a letter fails its row",
       Replace(eight, "ABCDEFGX 0.95", "ABCDEFGXY 0.95"),
       Outcome::kReadError,
       {},
       ""},
      {"item names of non-ASCII bytes match byte for byte",
       utf8Names,
       Outcome::kReport,
       {},
       asciiNames},
      {"a non-ASCII name that differs only in case has no namesake",
       Replace(utf8Names, "$Link_Item_Parameters\n\xc3\x84", "$Link_Item_Parameters\n\xc3\xa4"),
       Outcome::kReadError,
       {},
       ""},
      {"a 9-byte UTF-8 name is cut inside its last letter and fails its row",
       Replace(utf8Names, "\xff\xfe\x80 1.25", "\xc3\x84\xc3\x96\xc3\x9c\xe2\x82\xac 1.25"),
       Outcome::kReadError,
       {},
       ""},
      // CRLF: the carriage return ends no keyword, so "$Item_Parameters\r" is a header of kind 0
      // and the file has no section.
      {"CRLF line ends throughout", ReplaceAll(full, "\n", "\r\n"), Outcome::kReadError, {}, ""},
      {"CRLF line ends on the rows only", crlfRows, Outcome::kReport, {}, full},
      {"CRLF after a header's remark",
       ReplaceAll(ReplaceAll(example, "\n", "\r\n"), "Parameters\r\n", "Parameters (form)\r\n"),
       Outcome::kReport, ExampleReport(), ""},
      {"last row truncated before its third number",
       Replace(example, "M05  1.00  -1.20  0.24\n", "M05  1.00  -1.2"),
       Outcome::kReadError,
       {},
       ""},
      {"last row complete but without a line end",
       Replace(example, "M05  1.00  -1.20  0.24\n", "M05  1.00  -1.20  0.24"), Outcome::kReport,
       ExampleReport(), ""},
      {"last line a truncated header",
       example + "$Link_Theta_Distrib",
       Outcome::kReadError,
       {},
       ""},
  };
}

// Runs in.txt through qz into out.txt (prefilled with the sentinel) in a fresh directory.
RunResult RunInput(const TempDir& dir, const std::string& contents,
                   const std::vector<std::string>& options = {},
                   int timeLimit = kTimeLimitSeconds) {
  dir.Write("in.txt", contents);
  dir.Write("out.txt", kSentinel);
  std::vector<std::string> args = options;
  args.push_back("in.txt");
  args.push_back("out.txt");
  return RunQz(args, "", dir.path(), timeLimit);
}

void ExpectReportMatches(const std::string& report, const std::vector<std::string>& patterns) {
  const std::vector<std::string> lines = SplitLines(report);
  ASSERT_EQ(lines.size(), patterns.size()) << report;
  for (std::size_t i = 0; i < lines.size(); i++) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
        << "line " << i + 1 << ": \"" << lines[i] << "\" does not match " << patterns[i];
  }
}

TEST(MainScaleUnixHostile, EachHostileInputEndsWithItsOutcome) {
  for (const HostileCase& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const RunResult r = RunInput(dir, c.contents);
    ExpectAFixedEnd(r, dir.File("out.txt"));
    const std::string report = ReadFile(dir.File("out.txt"));
    if (c.outcome == Outcome::kReadError) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, kReadError);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    if (!c.report.empty()) ExpectReportMatches(report, c.report);
    if (!c.equivalent.empty()) {
      TempDir other;
      const RunResult reference = RunInput(other, c.equivalent);
      ASSERT_EQ(reference.status, 0) << reference.out;
      EXPECT_EQ(report, ReadFile(other.File("out.txt")));
    }
  }
}

// A section of a million rows, and another of a million ability points: every table is one block
// at its size, and the program's results depend only on the rows it uses. The common items are
// the example's, found after a million others; the Stocking-Lord sample of 200 takes every
// 5000th point, each with weight 1/200, so the same 200 points given with weight 0.005 (the same
// double) must give the same report.
TEST(MainScaleUnixHostile, MillionRowSectionsGiveTheReportOfTheRowsUsed) {
  const std::string example = ExampleInput();
  const std::size_t items = example.find("$Item_Parameters\n") + 17;
  std::string huge = example.substr(0, items);
  huge.reserve(30'000'000);
  char row[64];
  for (int i = 0; i < 1'000'000; i++) {
    std::snprintf(row, sizeof row, "F%07d 0.5 9.0 0.3\n", i);
    huge += row;
  }
  huge += example.substr(items);
  std::string sampled = example + "$Link_Theta_Distribution\n";
  huge += "$Link_Theta_Distribution\n";
  for (int i = 0; i < 1'000'000; i++) {
    if (i % 5000 == 0) {
      std::snprintf(row, sizeof row, "%.6f", -3.0 + 6.0 * (i / 5000) / 199.0);
      huge += std::string(row) + "\n";
      sampled += std::string(row) + " 0.005\n";
    } else {
      huge += "99\n";  // never sampled: would pull the fit far off if it were
    }
  }

  TempDir dir;
  const RunResult r = RunInput(dir, huge, {}, kLargeTimeLimitSeconds);
  ExpectAFixedEnd(r, dir.File("out.txt"));
  ASSERT_EQ(r.status, 0) << r.out;
  TempDir other;
  const RunResult reference = RunInput(other, sampled);
  ASSERT_EQ(reference.status, 0) << reference.out;
  const std::string report = ReadFile(dir.File("out.txt"));
  EXPECT_EQ(report, ReadFile(other.File("out.txt")));
  // The fit ran: its slot is no longer the 0.000000 of a method that cannot run.
  EXPECT_NE(SplitLines(report)[19].substr(13, 10), "  0.000000");
}

// --- degenerate numbers: every fit must still end ----------------------------------------------

// The example's item rows with a, b or c replaced by the given values, row by row.
std::string Items(const std::vector<std::string>& newRows,
                  const std::vector<std::string>& oldRows) {
  std::string text = "$Item_Parameters\n";
  for (const std::string& row : newRows) text += row + "\n";
  text += "$Link_Item_Parameters\n";
  for (const std::string& row : oldRows) text += row + "\n";
  return text;
}

const char kWeighted[] =
    "$Theta_Distribution\n-3.0 0.05\n-1.5 0.20\n0.0 0.50\n1.5 0.20\n3.0 0.05\n"
    "$Link_Theta_Distribution\n-3.0 0.04\n-1.5 0.22\n0.0 0.48\n1.5 0.22\n3.0 0.04\n";
const char kUnweighted[] =
    "$Theta_Distribution\n-2.0\n-0.9\n-0.9\n0.1\n2.1\n"
    "$Link_Theta_Distribution\n-7\n-4.79\n-1.0\n0.3\n9\n";

struct DegenerateCase {
  std::string name;
  std::string contents;
  bool fitsReturnTheirStart;  // both criteria are 0 everywhere: the fits stay at Mean/Mean
};

std::vector<DegenerateCase> DegenerateCases() {
  const std::vector<std::string> newRows = {"M01 1.20 -0.80 0.20", "M03 1.40 0.65 0.22",
                                            "M04 0.80 1.30 0.15", "M05 1.10 -1.45 0.25"};
  const std::vector<std::string> oldRows = {"M01 1.10 -0.55 0.19", "M03 1.25 0.95 0.21",
                                            "M04 0.70 1.70 0.16", "M05 1.00 -1.20 0.24"};
  const auto column = [](const std::vector<std::string>& rows, int which,
                         const std::string& value) {
    std::vector<std::string> changed;
    for (const std::string& row : rows) {
      std::vector<std::string> fields;
      std::size_t start = 0;
      for (std::size_t end; (end = row.find(' ', start)) != std::string::npos; start = end + 1) {
        fields.push_back(row.substr(start, end - start));
      }
      fields.push_back(row.substr(start));
      fields[static_cast<std::size_t>(which)] = value;
      changed.push_back(fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3]);
    }
    return changed;
  };
  const std::string zeroWeights =
      "$Theta_Distribution\n-3.0 0\n0.0 0\n3.0 0\n$Link_Theta_Distribution\n-3.0 0\n0.0 0\n3.0 0\n";

  std::vector<DegenerateCase> cases;
  for (const char* thetas : {kWeighted, kUnweighted}) {
    const std::string kind = thetas == kWeighted ? " (given points)" : " (sampled and binned)";
    const auto add = [&](const std::string& name, const std::string& items, bool start = false) {
      cases.push_back({name + kind, items + thetas, start});
    };
    add("all b equal", Items(column(newRows, 2, "0.5"), column(oldRows, 2, "0.5")));
    add("all b equal on the old form only", Items(newRows, column(oldRows, 2, "0.5")));
    add("a = 0 on both forms", Items(column(newRows, 1, "0"), column(oldRows, 1, "0")));
    add("a = 0 on the new form: Mean/Mean slope 0", Items(column(newRows, 1, "0"), oldRows));
    add("a = 0 on the old form: Mean/Mean slope inf", Items(newRows, column(oldRows, 1, "0")));
    add("c = 1: every curve is 1", Items(column(newRows, 3, "1"), column(oldRows, 3, "1")), true);
    add("one item", Items({newRows[0]}, {oldRows[0]}));
    add("one item twice", Items({newRows[0]}, {oldRows[0], oldRows[0]}));
    // Steep old items that all sit at one b: the curves match best as the slope goes to 0, and
    // the minimisation may break down on the way (the fatal report is one of the fixed ends).
    add("the old form's items alike and steep: the data drive the slope to 0",
        Items(newRows, {"M01 8 0.3 0.20", "M03 8 0.3 0.22", "M04 8 0.3 0.15", "M05 8 0.3 0.25"}));
    add("the old form's items alike: every b equal, a = 1",
        Items(newRows,
              {"M01 1.0 0.3 0.2", "M03 1.0 0.3 0.2", "M04 1.0 0.3 0.2", "M05 1.0 0.3 0.2"}));
    add("the old form's a huge: slope near 0 from the start",
        Items(newRows, column(oldRows, 1, "1e6")));
    add("a of 1e308", Items(column(newRows, 1, "1e308"), column(oldRows, 1, "1e308")));
    add("b of 1e200", Items(column(newRows, 2, "1e200"), column(oldRows, 2, "-1e200")));
    add("nan and inf parameters",
        Items({"M01 nan 0.1 0.2", "M03 1 inf 0.2"}, {"M01 1 0.2 0.2", "M03 inf -inf nan"}));
  }
  cases.push_back({"all weights 0: both criteria are 0 everywhere",
                   Items(newRows, oldRows) + zeroWeights, true});
  cases.push_back({"ability points of 1e308 and negative weights",
                   Items(newRows, oldRows) +
                       "$Theta_Distribution\n1e308 -1\n-1e308 2\n$Link_Theta_Distribution\n"
                       "1e308 -1\n-1e308 2\n",
                   false});
  cases.push_back({"nan ability points and weights",
                   Items(newRows, oldRows) +
                       "$Theta_Distribution\nnan 0.5\n0 nan\n$Link_Theta_Distribution\nnan 1\n"
                       "1 inf\n",
                   false});
  return cases;
}

TEST(MainScaleUnixHostile, DegenerateNumbersStillEndWithAFixedOutcome) {
  for (const DegenerateCase& c : DegenerateCases()) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"-m1"}}) {
      SCOPED_TRACE(c.name + (options.empty() ? "" : ", -m1"));
      TempDir dir;
      const RunResult r = RunInput(dir, c.contents, options);
      ExpectAFixedEnd(r, dir.File("out.txt"));
      if (!c.fitsReturnTheirStart) continue;
      // Criterion and gradient are 0 at the start: the first line search cannot move and the
      // step test ends each fit where it began, at the Mean/Mean coefficients.
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const std::vector<std::string> lines = SplitLines(ReadFile(dir.File("out.txt")));
      for (std::size_t line : {18u, 19u}) {
        const std::string mean = lines[line].substr(37, 10);
        EXPECT_EQ(lines[line].substr(13, 10), mean) << lines[line];  // Stocking-Lord
        EXPECT_EQ(lines[line].substr(25, 10), mean) << lines[line];  // Haebara
      }
    }
  }
}

// --- file-system objects and standard streams --------------------------------------------------

// Only a regular file is opened as input.
TEST(MainScaleUnixHostile, InputThatIsADirectoryCannotBeOpened) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("in.txt"));
  dir.Write("out.txt", kSentinel);
  const RunResult r = RunQz({"in.txt", "out.txt"}, "", dir.path(), kTimeLimitSeconds);
  ExpectAFixedEnd(r, dir.File("out.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kOpenInputError);
}

TEST(MainScaleUnixHostile, UnreadableInputCannotBeOpened) {
  TempDir dir;
  dir.Write("in.txt", ExampleInput());
  dir.Write("out.txt", kSentinel);
  ASSERT_EQ(chmod(dir.File("in.txt").c_str(), 0), 0);
  // Root reads any file: the child then runs as an unprivileged user, who must be able to reach
  // the directory (but not list it) and write the output file if it came to that.
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(dir.File("out.txt").c_str(), 0666), 0);
  qztest::ChildSetup options;
  options.dropPrivileges = true;
  const RunResult r = RunQz({"in.txt", "out.txt"}, "", dir.path(), kTimeLimitSeconds, options);
  if (r.status == qztest::kCannotDropPrivileges || r.status == qztest::kCannotExec) {
    GTEST_SKIP() << "cannot run qz as an unprivileged user here (status " << r.status << ")";
  }
  ExpectAFixedEnd(r, dir.File("out.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kOpenInputError);
}

TEST(MainScaleUnixHostile, OutputPathThatIsADirectoryCannotBeOpened) {
  TempDir dir;
  dir.Write("in.txt", FullExampleInput());
  std::filesystem::create_directory(dir.File("out"));
  const RunResult r = RunQz({"in.txt", "out"}, "", dir.path(), kTimeLimitSeconds);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kOpenOutputError);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("out")));
}

// Names that are no regular file and have no end: a named pipe that nobody writes (opening it for
// reading waits for a writer), one that nobody reads (opening it for writing waits for a reader),
// and a device of endless bytes without a line end. Each must still give a fixed failure.
TEST(MainScaleUnixHostile, SpecialFilesNeverHangTheRun) {
  constexpr int kSpecialLimitSeconds = 10;  // an open or a refusal takes microseconds
  TempDir dir;
  dir.Write("in.txt", ExampleInput());
  dir.Write("out.txt", kSentinel);
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);

  const RunResult pipeIn = RunQz({"pipe", "out.txt"}, "", dir.path(), kSpecialLimitSeconds);
  EXPECT_FALSE(pipeIn.timedOut) << "waits for a writer of the input pipe";
  EXPECT_EQ(pipeIn.status, 1);
  EXPECT_EQ(pipeIn.out, kOpenInputError);
  EXPECT_EQ(ReadFile(dir.File("out.txt")), kSentinel);

  const RunResult zeros = RunQz({"/dev/zero", "out.txt"}, "", dir.path(), kSpecialLimitSeconds);
  EXPECT_FALSE(zeros.timedOut) << "reads an endless line";
  EXPECT_EQ(zeros.status, 1);
  EXPECT_EQ(zeros.out, kOpenInputError);
  EXPECT_EQ(ReadFile(dir.File("out.txt")), kSentinel);

  const RunResult pipeOut = RunQz({"in.txt", "pipe"}, "", dir.path(), kSpecialLimitSeconds);
  EXPECT_FALSE(pipeOut.timedOut) << "waits for a reader of the output pipe";
  EXPECT_EQ(pipeOut.status, 1);
  EXPECT_EQ(pipeOut.out, kOpenOutputError);
}

// A closed standard output is taken over by a read-only stand-in, so no file the program opens
// can land on descriptor 1: a report meant for standard output fails to write and says so on
// standard error; a report meant for a file is written there; a failure message goes nowhere and
// the output file stays as it was.
TEST(MainScaleUnixHostile, ClosedStandardOutput) {
  TempDir dir;
  dir.Write("in.txt", FullExampleInput());
  dir.Write("bad.txt", "no header here\n");
  qztest::ChildSetup options;
  options.closeStdout = true;

  const RunResult toStdout = RunQz({"in.txt"}, "", dir.path(), kTimeLimitSeconds, options);
  ASSERT_FALSE(toStdout.timedOut);
  EXPECT_EQ(toStdout.signal, 0);
  EXPECT_EQ(toStdout.status, 1);
  EXPECT_EQ(toStdout.err, kWriteError);

  dir.Write("out.txt", kSentinel);
  const RunResult toFile = RunQz({"in.txt", "out.txt"}, "", dir.path(), kTimeLimitSeconds, options);
  ASSERT_FALSE(toFile.timedOut);
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.err, "");
  TempDir other;
  other.Write("in.txt", FullExampleInput());
  ASSERT_EQ(RunQz({"in.txt", "ref.txt"}, "", other.path(), kTimeLimitSeconds).status, 0);
  EXPECT_EQ(ReadFile(dir.File("out.txt")), ReadFile(other.File("ref.txt")));

  dir.Write("out.txt", kSentinel);
  const RunResult failing =
      RunQz({"bad.txt", "out.txt"}, "", dir.path(), kTimeLimitSeconds, options);
  ASSERT_FALSE(failing.timedOut);
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(failing.err, "");
  EXPECT_EQ(ReadFile(dir.File("out.txt")), kSentinel);
}

// The dialogue with standard input closed ends at its first question instead of waiting.
TEST(MainScaleUnixHostile, DialogueWithClosedStandardInputEnds) {
  TempDir dir;
  qztest::ChildSetup options;
  options.closeStdin = true;
  const RunResult r = RunQz({}, "", dir.path(), kTimeLimitSeconds, options);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\nPlease enter the input filename:" + std::string(kOpenInputError));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// --- the fuzzers' inputs -----------------------------------------------------------------------

// Every seed of the fuzz corpus and every input a fuzzing run ever found (tests/fuzz/regressions)
// goes through the real program too, under the sanitizers in their build.
TEST(MainScaleUnixHostile, FuzzCorpusAndRegressionInputsEndWithAFixedOutcome) {
  int inputs = 0;
  for (const char* folder : {"tests/fuzz/corpus", "tests/fuzz/regressions"}) {
    const std::string path = SourcePath(folder);
    if (!std::filesystem::is_directory(path)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      TempDir dir;
      const RunResult r = RunInput(dir, ReadFile(entry.path().string()));
      ExpectAFixedEnd(r, dir.File("out.txt"));
      inputs++;
    }
  }
  EXPECT_GT(inputs, 0) << "the fuzz corpus is missing";
}

}  // namespace
