// Tests of reading a form from whatever file it came in: the format by the file's name, each
// format's source D and its conversion to the run's D (hand-computed), ICL's two metrics, the
// fixed slopes of 1PL and PCM, the model map over a file's inferred models, the checks after
// conversion with the item's line, the mirt route's CSV, and the statement of what was assumed.
#include "link/input/FormFile.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ProgramFiles.h"

namespace {

using qz::FormFormat;
using qz::FormOptions;
using qz::FormRead;
using qz::InputProblem;
using qz::ItemModel;

// Every problem goes in, warnings as well as errors, one line each and opened by the table's file
// name. A test can therefore look for a phrase together with its file and line, as in "f.par:5:
// item 'ITEM01'", or for a warning on a reading that succeeded.
std::string AllProblems(const FormRead& read) {
  std::string text;
  for (const InputProblem& problem : read.table.problems) {
    text += qz::FormatProblem(read.table.file, problem) + "\n";
  }
  return text;
}

// A BILOG-MG file of two items: ITEM01 3PL (a 0.85, b -0.4, c 0.18) and ITEM02 with c = 0, items
// on lines 5 and 6.
std::string BilogFile() {
  return qztest::BilogFile(
      {qz::Item("ITEM01", 0.85, -0.40, 0.18), qz::Item("ITEM02", 1.20, 0.35, 0.0)});
}

// An empty `format` leaves the choice to the file's name, and an empty `sourceD` leaves the D to
// the format's default. The map is held by pointer, so the caller's map has to live until the
// reading returns.
FormOptions Options(std::optional<FormFormat> format, double runD,
                    std::optional<double> sourceD = std::nullopt,
                    const qz::ModelMap* map = nullptr) {
  FormOptions options;
  options.format = format;
  options.runD = runD;
  options.sourceD = sourceD;
  options.modelMap = map;
  return options;
}

// The name settles the format only where one format uses it. A .par or -prm.txt name is shared, so
// the function returns false and lists the candidates in `why`.
TEST(FormFile, FormatByNameNeedsNamingWhereProgramsShareAName) {
  struct Case {
    const char* file;
    bool known;
    const char* phrase;
  };
  // The pairs in upper and lower case show that letter case plays no part. A lone "-" counts as an
  // item table.
  const Case cases[] = {{"form.csv", true, ""},
                        {"form.TSV", true, ""},
                        {"-", true, ""},
                        {"form.PAR", false, "bilog, parscale or icl"},
                        {"calib-prm.txt", false, "flexmirt or irtpro"},
                        {"CALIB-PRM.TXT", false, "flexmirt or irtpro"}};
  for (const Case& c : cases) {
    // Starts at a value no row expects, so the check for `table` passes only if the function has
    // set it.
    FormFormat format = FormFormat::icl;
    std::string why;
    EXPECT_EQ(qz::FormatOfFileName(c.file, format, why), c.known) << c.file;
    if (c.known) {
      EXPECT_EQ(format, FormFormat::table) << c.file;
    } else {
      EXPECT_NE(why.find(c.phrase), std::string::npos) << why;
    }
  }
  // The refusal reaches the reading as its one error.
  const FormRead read = qz::ReadFormText(BilogFile(), "form.par", Options(std::nullopt, 1.7));
  // The text is a well-formed BILOG-MG file, yet the reading fails: the content is not tried
  // against the formats that share the name.
  ASSERT_FALSE(read.table.ok);
  EXPECT_NE(AllProblems(read).find("name the format"), std::string::npos) << AllProblems(read);
}

// The curve depends on the product D * a, so changing D rescales the slope by D_s / D_t. The
// values of b and c stand outside that factor and must come through untouched.
TEST(FormFile, SlopesGoFromTheSourceDToTheRunsD) {
  struct Case {
    std::optional<double> sourceD;
    double runD;
    double a;  // ITEM01's slope on the run's D, by hand: 0.85 * D_s / D_t
    bool given;
  };
  // The second row gives 0.85 * 1.7 = 1.445 and the third 0.85 / 1.7 = 0.5. In the first and last
  // rows the two D are equal and the slope stays 0.85, in the last because the given 1.0 replaces
  // the format's default of 1.7.
  const Case cases[] = {{std::nullopt, 1.7, 0.85, false},
                        {std::nullopt, 1.0, 0.85 * 1.7 / 1.0, false},
                        {1.0, 1.7, 0.85 * 1.0 / 1.7, true},
                        {1.0, 1.0, 0.85, true}};
  for (const Case& c : cases) {
    const FormRead read =
        qz::ReadFormText(BilogFile(), "f.par", Options(FormFormat::bilog, c.runD, c.sourceD));
    ASSERT_TRUE(read.table.ok) << AllProblems(read);
    ASSERT_EQ(read.table.items.size(), 2u);
    // The slope may differ in its last bits by the order of multiplying and dividing, hence the
    // looser comparison. The b and c below are compared exactly because no arithmetic should touch
    // them.
    EXPECT_DOUBLE_EQ(read.table.items[0].a, c.a);
    EXPECT_EQ(read.table.items[0].b, -0.4) << "b does not change";
    EXPECT_EQ(read.table.items[0].c, 0.18);
    EXPECT_EQ(read.source.sourceD, c.sourceD.value_or(1.7));
    // A D taken from the format's default is recorded as such, and the summary has to tell the
    // user which of the two it was.
    EXPECT_EQ(read.source.sourceDGiven, c.given);
    const std::string summary = qz::FormSourceSummary(read.source);
    EXPECT_NE(summary.find("BILOG-MG"), std::string::npos) << summary;
    EXPECT_NE(summary.find(c.given ? "(given)" : "default"), std::string::npos) << summary;
  }
}

// BILOG-MG's file names no model, so the reading infers one from c: 0.18 gives a 3PL and 0 a 2PL.
// A model map takes precedence over that inference, but it must still fit the item's values.
TEST(FormFile, InferredModelsAreCountedAndTheMapOverridesThem) {
  const FormRead plain = qz::ReadFormText(BilogFile(), "f.par", Options(FormFormat::bilog, 1.7));
  ASSERT_TRUE(plain.table.ok) << AllProblems(plain);
  EXPECT_EQ(plain.table.items[0].model, ItemModel::threePL);
  EXPECT_EQ(plain.table.items[1].model, ItemModel::twoPL) << "c = 0";
  // One statement covers the whole file with counts by model. Source and run D are both 1.7 here,
  // so no conversion adds a second one.
  ASSERT_EQ(plain.source.assumptions.size(), 1u);
  EXPECT_NE(plain.source.assumptions[0].find("models of 2 items inferred"), std::string::npos)
      << plain.source.assumptions[0];
  EXPECT_NE(plain.source.assumptions[0].find("3PL 1, 2PL 1"), std::string::npos);

  // The map makes ITEM02 a 3PL with c = 0; a 2PL for ITEM01 (c = 0.18) is an error on its line.
  const qz::ModelMap map = qz::ReadModelMapText("item,model\nITEM02,3PL\nGONE,2PL\n", "map.csv");
  ASSERT_TRUE(map.ok);
  const FormRead mapped =
      qz::ReadFormText(BilogFile(), "f.par", Options(FormFormat::bilog, 1.7, std::nullopt, &map));
  ASSERT_TRUE(mapped.table.ok) << AllProblems(mapped);
  // Without the map this item was a 2PL. A 3PL may have c = 0, so nothing in the file contradicts
  // the map.
  EXPECT_EQ(mapped.table.items[1].model, ItemModel::threePL);
  EXPECT_NE(AllProblems(mapped).find("warning: the model map's item 'GONE' (map.csv:3)"),
            std::string::npos)
      << AllProblems(mapped);
  EXPECT_NE(mapped.source.assumptions[0].find("models of 1 item from the model map"),
            std::string::npos);

  // The first map drops a nonzero c and the second names a graded model for an item with a single
  // b. Neither is passed over in favour of the inferred model.
  const struct {
    const char* map;
    const char* phrase;
  } wrong[] = {{"item,model\nITEM01,2PL\n", "f.par:5: item 'ITEM01': the model map's 2PL"},
               {"item,model\nITEM01,GRM\n", "does not fit a dichotomous item"}};
  for (const auto& w : wrong) {
    const qz::ModelMap bad = qz::ReadModelMapText(w.map, "map.csv");
    const FormRead read =
        qz::ReadFormText(BilogFile(), "f.par", Options(FormFormat::bilog, 1.7, std::nullopt, &bad));
    EXPECT_FALSE(read.table.ok);
    EXPECT_NE(AllProblems(read).find(w.phrase), std::string::npos) << AllProblems(read);
  }
}

// 1PL and PCM mean a slope of exactly 1 on the run's D. Moving from D = 1 to 1.7 makes it 1 / 1.7,
// about 0.588, so the items must turn into the 2PL and GPCM, which allow such a slope.
TEST(FormFile, AFixedSlopeKeepsItsModelOnlyOnItsOwnD) {
  // The mirt route: Rasch items on D = 1, a 1PL and a PCM.
  const std::string mirt =
      "item,itemtype,K,a,b,g,u,b1,b2\n"
      "R1,Rasch,2,1,0.3,0,1,,\n"
      "P1,Rasch,3,1,,,,-0.4,0.9\n";
  // With source and run D both 1 the slopes stay 1, the models keep their names and there is
  // nothing to state.
  const FormRead same = qz::ReadFormText(mirt, "m.csv", Options(FormFormat::mirt, 1.0));
  ASSERT_TRUE(same.table.ok) << AllProblems(same);
  EXPECT_EQ(same.table.items[0].model, ItemModel::onePL);
  EXPECT_EQ(same.table.items[1].model, ItemModel::pcm);
  EXPECT_TRUE(same.source.assumptions.empty());

  const FormRead other = qz::ReadFormText(mirt, "m.csv", Options(FormFormat::mirt, 1.7));
  ASSERT_TRUE(other.table.ok) << AllProblems(other);
  EXPECT_EQ(other.table.items[0].model, ItemModel::twoPL);
  EXPECT_EQ(other.table.items[1].model, ItemModel::gpcm);
  // Only the slope takes the factor; the steps on the next line are on the theta scale and must
  // equal the file's numbers.
  EXPECT_EQ(other.table.items[0].a, 1.0 / 1.7);
  EXPECT_EQ(other.table.items[1].steps, (std::vector<double>{-0.4, 0.9}));
  std::string said;
  // Joined into one string so that the checks do not depend on the order of the statements.
  for (const std::string& assumption : other.source.assumptions) said += assumption + "|";
  EXPECT_NE(said.find("from D = 1"), std::string::npos) << said;
  EXPECT_NE(said.find("1 item of the 1PL model, whose slope is not 1 on the run's D, read as 2PL"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("read as GPCM"), std::string::npos) << said;
}

// Cells are found by their header, so the order of columns is free, and NA and an empty cell both
// mean absent.
TEST(FormFile, TheMirtRouteReadsByNameAndRefusesWhatItCannotLink) {
  // Columns in another order (a graded item first), absent cells as NA, a 2PL with g = 0 named by
  // no itemtype column is 2PL.
  const FormRead read = qz::ReadFormText(
      "item,a,b1,b2,b3,b,g,u,K\nG1,1.3,-1.1,0.2,1.4,NA,NA,NA,4\nD1,0.9,NA,NA,NA,0.7,0,1,2\n"
      "D2,1.6,,,,-0.5,0.2,1,2\n",
      "m.csv", Options(FormFormat::mirt, 1.0, std::nullopt, nullptr));
  // G1 has several b values and no model: the map would be needed.
  EXPECT_FALSE(read.table.ok);
  EXPECT_NE(AllProblems(read).find("m.csv:2: column 'b2': no model is given"), std::string::npos)
      << AllProblems(read);
  // The map names G1 alone. D1 and D2 are still inferred from g: 0 gives a 2PL and 0.2 a 3PL.
  const qz::ModelMap map = qz::ReadModelMapText("item,model\nG1,GRM\n", "map.csv");
  const FormRead mapped = qz::ReadFormText(
      "item,a,b1,b2,b3,b,g,u,K\nG1,1.3,-1.1,0.2,1.4,NA,NA,NA,4\nD1,0.9,NA,NA,NA,0.7,0,1,2\n"
      "D2,1.6,,,,-0.5,0.2,1,2\n",
      "m.csv", Options(FormFormat::mirt, 1.7, std::nullopt, &map));
  ASSERT_TRUE(mapped.table.ok) << AllProblems(mapped);
  EXPECT_EQ(mapped.table.items[0].model, ItemModel::grm);
  EXPECT_EQ(mapped.table.items[1].model, ItemModel::twoPL);
  EXPECT_EQ(mapped.table.items[2].model, ItemModel::threePL);
  EXPECT_EQ(mapped.table.items[2].a, 1.6 * 1.0 / 1.7);
  EXPECT_NE(mapped.source.assumptions[0].find("models of 1 item from the model map"),
            std::string::npos);

  const struct {
    const char* text;
    const char* phrase;
  } refused[] = {
      {"item,itemtype,a1,a2,d\nX,2PL,1,0.5,0.1\n",
       "m.csv:1: column 'a1': a coefficient of a multidimensional"},
      {"item,itemtype,a,b,g,u\nX,3PL,1,0,0.2,0.9\n", "m.csv:2: column 'u'"},
      {"item,itemtype,K,a,b1,b2\nX,graded,4,1,0,1\n", "m.csv:2: column 'K': K = 4, but the GRM"},
      {"item,itemtype,a,b\nX,nominal,1,0\n", "m.csv:2: column 'itemtype'"},
  };
  for (const auto& r : refused) {
    const FormRead bad = qz::ReadFormText(r.text, "m.csv", Options(FormFormat::mirt, 1.0));
    EXPECT_FALSE(bad.table.ok) << r.text;
    EXPECT_NE(AllProblems(bad).find(r.phrase), std::string::npos) << AllProblems(bad);
  }
}

// Two rules are covered: PARSCALE has no default source D, and a graded item's thresholds are its
// location minus the category values and must increase.
TEST(FormFile, ParscaleNeedsItsSourceDAndItsThresholdsAreCheckedAfterConversion) {
  // A printf template whose %s takes the category values, one line shared by both items of the
  // block. In the item lines the 4 runs straight into the name, so 40003 is read as item 0003.
  const char* parscale =
      "TITLE\nMODEL\nSEPARATE    1    2    3    0    1\n    2\nGROUP 01\n"
      "BLK1        40003   1.10000   0.03000   0.20000   0.03000   0.00000   0.00000\n"
      "BLK1        40004   0.80000   0.02000  -0.40000   0.04000   0.00000   0.00000\n"
      "%s\n   0.03000   0.02000   0.03000   0.00000\n";
  char text[1024];
  std::snprintf(text, sizeof text, parscale, "   0.90000   0.10000  -1.00000   0.00000");
  // The run's D is 1 and the layout is sound, but the reading does not take the run's D for the
  // source's: the missing value is an error.
  const FormRead missing = qz::ReadFormText(text, "p.par", Options(FormFormat::parscale, 1.0));
  ASSERT_FALSE(missing.table.ok);
  EXPECT_NE(AllProblems(missing).find("give the source D"), std::string::npos);

  const FormRead read = qz::ReadFormText(text, "p.par", Options(FormFormat::parscale, 1.0, 1.0));
  ASSERT_TRUE(read.table.ok) << AllProblems(read);
  EXPECT_EQ(read.table.items[0].model, ItemModel::grm);
  // Location minus value: 0.20 - 0.90 = -0.70 for the first threshold of item 0003. The third of
  // item 0004 is -0.40 - (-1.00) = 0.60, where the minus sign is easy to lose.
  EXPECT_NEAR(read.table.items[0].steps[0], 0.20 - 0.90, 1e-12);
  EXPECT_NEAR(read.table.items[1].steps[2], -0.40 + 1.00, 1e-12);

  // Category values that, taken away from the location, give decreasing thresholds.
  std::snprintf(text, sizeof text, parscale, "  -0.90000   0.10000   1.00000   0.00000");
  const FormRead reversed =
      qz::ReadFormText(text, "p.par", Options(FormFormat::parscale, 1.0, 1.0));
  ASSERT_FALSE(reversed.table.ok);
  EXPECT_NE(AllProblems(reversed).find("p.par:6: item '0003': GRM thresholds must increase"),
            std::string::npos)
      << AllProblems(reversed);
}

// ICL's file holds two metrics at once. The option `sourceD` speaks for the dichotomous slopes
// only, while the polytomous ones are converted from D = 1.
TEST(FormFile, IclsPolytomousItemsAreOnDOneWhateverItsDichotomousItemsAreOn) {
  const char* icl = "1\t3PL\t0.950000\t-0.300000\t0.180000\n3\tGPCM\t0.900000\t-1.0\t0.2\t1.1\n";
  struct Case {
    std::optional<double> sourceD;
    double runD;
    double dichotomousA, polytomousA;  // by hand
  };
  // At run D 1.7 only the GPCM slope changes, to about 0.529; at run D 1 only the 3PL slope does,
  // to 1.615. With 1.0 given and a run on 1.0 both stay as printed.
  const Case cases[] = {{std::nullopt, 1.7, 0.95, 0.9 / 1.7},
                        {std::nullopt, 1.0, 0.95 * 1.7, 0.9},
                        {1.0, 1.0, 0.95, 0.9}};
  for (const Case& c : cases) {
    const FormRead read =
        qz::ReadFormText(icl, "i.par", Options(FormFormat::icl, c.runD, c.sourceD));
    ASSERT_TRUE(read.table.ok) << AllProblems(read);
    EXPECT_DOUBLE_EQ(read.table.items[0].a, c.dichotomousA);
    EXPECT_DOUBLE_EQ(read.table.items[1].a, c.polytomousA);
    EXPECT_EQ(read.source.polytomousSourceD, 1.0);
  }
}

// Names are compared as text, so 7 and 07 are two items, while the second 7 is refused with the
// line of the first.
TEST(FormFile, NamesAreUniqueAndRangesHoldAfterConversion) {
  const char* icl = "7\t2PL\t1.0\t0.0\t0.0\n07\t2PL\t1.0\t0.0\t0.0\n7\t2PL\t1.0\t0.0\t0.0\n";
  const FormRead read = qz::ReadFormText(icl, "i.par", Options(FormFormat::icl, 1.7));
  ASSERT_FALSE(read.table.ok);
  EXPECT_NE(AllProblems(read).find("i.par:3: item '7' is already the name of the item on line 1"),
            std::string::npos)
      << AllProblems(read);
  EXPECT_EQ(AllProblems(read).find("'07'"), std::string::npos) << "names are strings";

  // Both items are reported in one reading, so a bad item does not hide the next. The bound on c
  // excludes 1, and conversion cannot repair a negative slope because its factor is positive.
  const FormRead range = qz::ReadFormText("X\t3PL\t-1.0\t0.0\t0.2\nY\t3PL\t1.0\t0.0\t1.0\n",
                                          "i.par", Options(FormFormat::icl, 1.7));
  ASSERT_FALSE(range.table.ok);
  EXPECT_NE(AllProblems(range).find("i.par:1: item 'X': a = -1 must be"), std::string::npos)
      << AllProblems(range);
  EXPECT_NE(AllProblems(range).find("i.par:2: item 'Y': c = 1 is outside [0, 1)"),
            std::string::npos)
      << AllProblems(range);
}

// The .csv name selects the table format without an option. With no source D given, the slope
// stays 1.2 and the source D reported is the run's own 1.0.
TEST(FormFile, AnItemTableKeepsItsOwnDAndItsColumns) {
  const char* table = "name,model,a,b,c\nX,3PL,1.2,0.1,0.2\n";
  const FormRead read = qz::ReadFormText(table, "t.csv", Options(std::nullopt, 1.0));
  ASSERT_TRUE(read.table.ok) << AllProblems(read);
  EXPECT_EQ(read.source.format, FormFormat::table);
  EXPECT_EQ(read.source.sourceD, 1.0);
  EXPECT_EQ(read.table.items[0].a, 1.2);
  // The header is kept as the file spells it, "name" here.
  EXPECT_EQ(read.table.layout.columns[0].header, "name");
  EXPECT_TRUE(read.source.assumptions.empty());
  // A table the user says is on another D is converted like any file.
  const FormRead other = qz::ReadFormText(table, "t.csv", Options(std::nullopt, 1.0, 1.7));
  ASSERT_TRUE(other.table.ok);
  // Slopes on 1.7 read onto a run on 1.0 grow by the ratio: 1.2 * 1.7 = 2.04.
  EXPECT_DOUBLE_EQ(other.table.items[0].a, 1.2 * 1.7);
}

// Both programs use the -prm.txt name, so a user can easily name the wrong one. Such a reading
// must fail outright, not return items with numbers taken from the wrong columns.
TEST(FormFile, AFlexmirtFileReadAsIrtproAndTheReverseAreRefusedNotMisread) {
  // The same two items in each program's layout (the document's invented example).
  const char* flexmirt =
      "1\tITEM1\t1\t1\t1\t2\t-1.3862944\t0.8000000\t1.6000000\r\n"
      "1\tITEM2\t1\t1\t2\t2\t-0.6300000\t0.9000000\r\n0\tGroup1\t1\t1\t0\t0.0000000\t1.0000000\r\n";
  const char* irtpro =
      "ITEM1\t1\t1\t2\t1.60000\t0.80000\t-1.38629\t-0.50000\t0.20000\n"
      "ITEM2\t1\t2\t2\t0.90000\t-0.63000\t0.70000\nGroup1\t1\t0\t0.00000\t1.00000\n";
  // Each text is read once as its own format and once as the other's, so both directions are
  // covered.
  for (const auto& [text, right, wrong] :
       {std::tuple{flexmirt, FormFormat::flexmirt, FormFormat::irtpro},
        std::tuple{irtpro, FormFormat::irtpro, FormFormat::flexmirt}}) {
    const FormRead read = qz::ReadFormText(text, "f-prm.txt", Options(right, 1.0));
    ASSERT_TRUE(read.table.ok) << AllProblems(read);
    ASSERT_EQ(read.table.items.size(), 2u);
    // flexMIRT's file holds an intercept and a logit, not b and c: b = -0.8 / 1.6 = -0.5 and c = 1
    // / (1 + exp(1.3862944)) = 0.2. The tolerance covers the printed digits.
    EXPECT_NEAR(read.table.items[0].b, -0.5, 1e-6);
    EXPECT_NEAR(read.table.items[0].c, 0.2, 1e-6);
    const FormRead misread = qz::ReadFormText(text, "f-prm.txt", Options(wrong, 1.0));
    EXPECT_FALSE(misread.table.ok) << "read as the other program's file";
    EXPECT_TRUE(misread.table.items.empty());
    ASSERT_FALSE(misread.table.problems.empty());
    // The mismatch is found on the very first line, before any item is accepted.
    EXPECT_EQ(misread.table.problems[0].line, 1) << AllProblems(misread);
  }
}

}  // namespace
