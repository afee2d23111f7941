// Tests of qzlink's forms read from calibration programs' files: the format named or refused by
// the file's name, what the reading assumed in every output format and in --check, --convert's
// table read back unchanged, and the misuses of the options.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "link/ProgramFiles.h"

namespace {

using nlohmann::json;

// Five items on BILOG-MG's normal metric and the old form's same items as a table.
struct Forms {
  // Must stay the first member: members are initialized in the order of declaration, and the two
  // paths below are made by calling dir.Write().
  qztest::TempDir dir;
  // I5 has c = 0 and the others do not, so the reader must infer four 3PL items and one 2PL item.
  std::string bilog = dir.Write(
      "new.par",
      qztest::BilogFile({qz::Item("I1", 0.85, -0.40, 0.18), qz::Item("I2", 1.20, 0.35, 0.22),
                         qz::Item("I3", 0.60, 1.10, 0.15), qz::Item("I4", 1.45, -1.25, 0.10),
                         qz::Item("I5", 1.00, 0.20, 0.0)}));
  std::string old = dir.Write("old.csv",
                              "item,model,a,b,c\nI1,3PL,0.77,-0.24,0.18\nI2,3PL,1.08,0.59,0.22\n"
                              "I3,3PL,0.54,1.41,0.15\nI4,3PL,1.31,-1.18,0.10\nI5,2PL,0.90,0.42,\n");
};

// The format cannot be told from the ending .par, so the run fails with status 1 and leaves
// standard output empty.
TEST(QzlinkFormFiles, AParFileNeedsItsFormatNamed) {
  const Forms forms;
  const qztest::RunResult run = qztest::RunQzlink({"--new", forms.bilog, "--old", forms.old});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("new.par: BILOG-MG, PARSCALE and ICL all write .par files: name the "
                         "format"),
            std::string::npos)
      << run.err;
}

TEST(QzlinkFormFiles, EveryOutputSaysWhatTheReadingAssumed) {
  const Forms forms;
  const std::vector<std::string> base = {"--new", forms.bilog, "--new-format",
                                         "bilog", "--old",     forms.old};
  // Each call works on its own copy of the base arguments, so the options of one run do not leak
  // into the next.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return qztest::RunQzlink(args);
  };
  const qztest::RunResult jsonRun = with({"--format", "json"});
  ASSERT_EQ(jsonRun.status, 0) << jsonRun.err;
  const json document = json::parse(jsonRun.out);
  ASSERT_EQ(document["forms"].size(), 2u);
  const json& form = document["forms"][0];
  EXPECT_EQ(form["form"], "new");
  EXPECT_EQ(form["format"], "bilog");
  EXPECT_EQ(form["source_D"], 1.7);
  // The 1.7 is the format's default here. The flag tells it from a 1.7 given by the user, and the
  // text run below gives a source D to show the other case.
  EXPECT_EQ(form["source_D_given"], false);
  ASSERT_EQ(form["assumptions"].size(), 1u);
  EXPECT_EQ(form["assumptions"][0],
            "models of 5 items inferred (3PL where c != 0, else 2PL): 3PL 4, 2PL 1");
  EXPECT_EQ(document["forms"][1]["format"], "table");

  // Slopes made with D = 1 must be divided by 1.7 to give the same curve on the run's D, since the
  // model depends on the product D * a. The report has to state that step.
  const qztest::RunResult text = with({"--new-source-D", "1"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.rfind("New form " + forms.bilog +
                               ": BILOG-MG .PAR, source D 1 (given)\n  models of 5 items",
                           0),
            0u)
      << text.out;
  EXPECT_NE(text.out.find("  slopes put on the run's D = 1.7 from D = 1: a * 1 / 1.7\n"),
            std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("Old form"), std::string::npos) << "a plain table assumed nothing";

  // The CSV written to a file has a companion for the statement on the forms, named by putting
  // "forms" before the ending: out.csv and out.forms.csv.
  const std::string out = forms.dir.File("out.csv");
  const qztest::RunResult csv = with({"--format", "csv", "-o", out});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::string table = qztest::ReadFile(forms.dir.File("out.forms.csv"));
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "form,file,format,source_D,polytomous_source_D,source_D_given,assumptions");
  // The 0 is source_D_given. The assumptions are quoted because their text holds a comma, as in
  // "(3PL where c != 0, else 2PL)".
  EXPECT_NE(table.find("\nnew," + forms.bilog + ",bilog,1.7,1.7,0,\"models of 5 items"),
            std::string::npos)
      << table;
  // To standard output, the CSV holds the methods alone and the statement goes to standard error.
  const qztest::RunResult piped = with({"--format", "csv"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.err.find("qzlink: new form " + forms.bilog + ": BILOG-MG .PAR"),
            std::string::npos)
      << piped.err;

  // A check succeeds and makes the same statement on standard error, here with the note that D is
  // the format's default.
  const qztest::RunResult check = with({"--check"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.err.find("qzlink: new form " + forms.bilog +
                           ": BILOG-MG .PAR, source D 1.7 (the format's default); models of 5"),
            std::string::npos)
      << check.err;
}

// Converts the file to a table, links once from each, and expects the same results from both.
TEST(QzlinkFormFiles, ConvertWritesATableThatLinksAsTheFileDoes) {
  const Forms forms;
  const std::string table = forms.dir.File("new.csv");
  const qztest::RunResult convert =
      qztest::RunQzlink({"--convert", forms.bilog, "--from", "bilog", "-o", table});
  ASSERT_EQ(convert.status, 0) << convert.err;
  EXPECT_NE(convert.err.find("qzlink: " + forms.bilog + ": BILOG-MG .PAR, source D 1.7"),
            std::string::npos)
      << convert.err;
  // 17 significant digits: the doubles of 0.85, -0.4 and 0.18 exactly.
  EXPECT_EQ(qztest::ReadFile(table).rfind(
                "item,model,a,b,c\nI1,3PL,0.84999999999999998,-0.40000000000000002,"
                "0.17999999999999999\n",
                0),
            0u);

  const qztest::RunResult fromFile = qztest::RunQzlink(
      {"--format", "json", "--new", forms.bilog, "--new-format", "bilog", "--old", forms.old});
  const qztest::RunResult fromTable =
      qztest::RunQzlink({"--format", "json", "--new", table, "--old", forms.old});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  ASSERT_EQ(fromTable.status, 0) << fromTable.err;
  // Exact equality can be asked for because 17 significant digits restore each double. Whole
  // documents are not compared, since their "forms" parts name different files and formats.
  EXPECT_EQ(json::parse(fromFile.out)["methods"], json::parse(fromTable.out)["methods"]);
  EXPECT_EQ(json::parse(fromFile.out)["moments"], json::parse(fromTable.out)["moments"]);
}

// Each case is a failure of the input and not of the options, so the status is 1, and standard
// output stays empty instead of holding half a table.
TEST(QzlinkFormFiles, ConvertStopsOnAModelMapOrAFileItCannotRead) {
  const Forms forms;
  // The unusable model stands on the line after the header, which is why the message must point to
  // map.csv:2.
  const std::string map = forms.dir.Write("map.csv", "item,model\nI1,Nominal\n");
  const struct {
    std::vector<std::string> args;
    const char* phrase;
  } cases[] = {
      {{"--convert", forms.bilog, "--from", "bilog", "--model-map", map}, "map.csv:2:"},
      {{"--convert", forms.dir.File("none.par"), "--from", "bilog"}, "none.par: cannot be opened"},
      {{"--convert", forms.old, "--from", "bilog"}, "old.csv:"},
  };
  for (const auto& c : cases) {
    const qztest::RunResult run = qztest::RunQzlink(c.args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "") << "nothing written";
    EXPECT_NE(run.err.find(c.phrase), std::string::npos) << run.err;
  }
}

// Unlike the BILOG-MG file, which falls back on 1.7, a PARSCALE file is refused until the source D
// is given.
TEST(QzlinkFormFiles, ParscaleNeedsItsSourceD) {
  const qztest::TempDir dir;
  const std::string file =
      dir.Write("p.par",
                "T\nM\nSEPARATE    1    1    3    0    1\n    1\nGROUP 01\n"
                "BLK1        20001   0.95000   0.06000  -0.30000   0.08000   0.18000   0.03000\n"
                "   0.00000   0.00000\n   0.00000   0.00000\n");
  const qztest::RunResult run = qztest::RunQzlink({"--convert", file, "--from", "parscale"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("give the source D"), std::string::npos) << run.err;
  // With the source D and the run's D both 1 the slope is multiplied by 1 / 1, so 0.95 comes out
  // unchanged, written with 17 digits. Without -o the table goes to standard output.
  const qztest::RunResult given =
      qztest::RunQzlink({"--convert", file, "--from", "parscale", "--source-D", "1", "--D", "1"});
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.out,
            "item,model,a,b,c\n0001,3PL,0.94999999999999996,-0.29999999999999999,"
            "0.17999999999999999\n");
}

// Misuse of the options ends with status 2, which sets it apart from the status 1 of input that
// cannot be read.
TEST(QzlinkFormFiles, MisusedOptionsAreRefused) {
  const Forms forms;
  // The file in.txt is not created by this test, so those cases must be refused for their options
  // and not for the input. The last case protects the source file: writing the table to the path
  // being converted would overwrite it.
  const struct {
    std::vector<std::string> args;
    const char* phrase;
  } cases[] = {
      {{"--new-format", "bilog", "in.txt"}, "--new-format: needs --new"},
      {{"--from", "bilog", "in.txt"}, "--from: needs --convert"},
      {{"--new", forms.bilog, "--new-format", "spss", "--old", forms.old}, "spss is not"},
      {{"--new", forms.bilog, "--new-source-D", "0", "--old", forms.old}, "above 0"},
      {{"--convert", forms.bilog, "--new", forms.bilog, "--old", forms.old}, "cannot be given"},
      {{"--model-map", forms.old, "in.txt"}, "--model-map: needs --new or --convert"},
      {{"--new", forms.bilog, "--old", forms.old, "--model-map", forms.old, "--new-model-map",
        forms.old},
       "cannot be given"},
      {{"--convert", forms.bilog, "--from", "bilog", "-o", forms.bilog}, "names the file that"},
  };
  for (const auto& c : cases) {
    const qztest::RunResult run = qztest::RunQzlink(c.args);
    EXPECT_EQ(run.status, 2) << c.phrase << "\n" << run.err;
    EXPECT_NE(run.err.find(c.phrase), std::string::npos) << run.err;
  }
}

}  // namespace
