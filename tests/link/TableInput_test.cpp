/*
 * Checks that item tables and ability files build the same link input as a sectioned file, and
 * that bad tables are reported against the right file and line. TwoSpellings writes one data set
 * in both forms, and the tests read it from there. Equality is tested on the parsed items and also
 * after linking, where results must agree to the last bit. The last test takes the path from text
 * in memory, with tables and points parsed first and then joined by TableInputOf.
 */
#include "link/input/TableInput.h"

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "link/fit/Link.h"
#include "link/input/ReadInput.h"

namespace {

using qz::Method;

// One input as a sectioned file and as item tables with ability files: five 3PL items on the new
// form (one not on the old), four on the old in another order, weighted points on both scales.
struct TwoSpellings {
  qztest::TempDir dir;
  std::string sectioned, newTable, oldTable, newTheta, oldTheta;

  // Both spellings must hold the same numbers and the same item order within each form, because
  // the tests compare with EXPECT_EQ. A value edited in the sectioned text has to be edited in its
  // table or ability file too.
  TwoSpellings() {
    sectioned = dir.Write("forms.txt",
                          "$Item_Parameters\n"
                          "Q1 1.12 -0.84 0.17\nQ2 0.77 0.35 0.21\nQ3 1.41 1.02 0.12\n"
                          "Q4 0.93 -0.12 0.25\nQ5 1.05 0.48 0.19\n"
                          "$Link_Item_Parameters\n"
                          "Q3 1.29 1.31 0.13\nQ1 1.01 -0.61 0.16\nQ4 0.88 0.07 0.24\n"
                          "Q2 0.69 0.52 0.20\n"
                          "$Theta_Distribution\n-1.5 0.2\n-0.4 0.35\n0.6 0.3\n1.7 0.15\n"
                          "$Link_Theta_Distribution\n-1.3 0.25\n-0.2 0.3\n0.8 0.3\n1.9 0.15\n");
    // Q3 spells its model in lower case, so the reader has to accept model names in either case.
    newTable = dir.Write("new.csv",
                         "item,model,a,b,c\nQ1,3PL,1.12,-0.84,0.17\nQ2,3PL,0.77,0.35,0.21\n"
                         "Q3,3pl,1.41,1.02,0.12\nQ4,3PL,0.93,-0.12,0.25\nQ5,3PL,1.05,0.48,0.19\n");
    // This table is separated by tabs and the new one by commas, so a single read covers both
    // separators.
    oldTable = dir.Write("old.tsv",
                         "item\tmodel\ta\tb\tc\nQ3\t3PL\t1.29\t1.31\t0.13\nQ1\t3PL\t1.01\t-0.61\t"
                         "0.16\nQ4\t3PL\t0.88\t0.07\t0.24\nQ2\t3PL\t0.69\t0.52\t0.20\n");
    newTheta = dir.Write("new-theta.csv", "theta,weight\n-1.5,0.2\n-0.4,0.35\n0.6,0.3\n1.7,0.15\n");
    oldTheta = dir.Write("old-theta.csv", "theta,weight\n-1.3,0.25\n-0.2,0.3\n0.8,0.3\n1.9,0.15\n");
  }
};

TEST(ReadTableInput, ThreePlTablesLinkAsTheSameItemsInASectionedFileDo) {
  const TwoSpellings forms;
  qz::LinkInput sectioned;
  ASSERT_TRUE(qz::ReadLinkInputFile(forms.sectioned, sectioned).ok);
  qz::TableInput tables;
  const qz::ReadOutcome read = qz::ReadTableInput(
      {forms.newTable, forms.oldTable, forms.newTheta, forms.oldTheta, "", "", {}, {}},
      qz::Settings().D, tables);
  ASSERT_TRUE(read.ok) << (read.problems.empty() ? "" : read.problems[0].message);
  ASSERT_EQ(tables.input.newItems.size(), 5u);
  ASSERT_EQ(tables.input.linkItems.size(), 4u);
  EXPECT_EQ(tables.input.linkItems[0].name, "Q3") << "the old table's order";
  // 1.02 is the b of Q3 on the new form, where Q3 is the third row. The common items of the new
  // form therefore follow the old table's order, which pairs newCommon[i] with linkItems[i].
  EXPECT_EQ(tables.input.newCommon[0].b, 1.02);

  // Linking runs under both weighting settings, since the ability points of the two scales could
  // be swapped or lost in a way that only one setting shows.
  for (const bool perScale : {false, true}) {
    qz::Settings settings;
    settings.perScaleWeights = perScale;
    const qz::LinkResult fromFile = qz::LinkForms(sectioned, settings);
    const qz::LinkResult fromTables = qz::LinkForms(tables.input, settings);
    for (const Method method :
         {Method::stockingLord, Method::haebara, Method::meanMean, Method::meanSigma}) {
      SCOPED_TRACE(static_cast<int>(method));
      // Exact equality is fair here because both inputs should hold the same doubles in the same
      // order. Items in another order could change the rounding of the sums and so the last
      // digits.
      ASSERT_EQ(fromTables.of(method).status, fromFile.of(method).status);
      EXPECT_EQ(fromTables.of(method).slope, fromFile.of(method).slope);
      EXPECT_EQ(fromTables.of(method).intercept, fromFile.of(method).intercept);
      EXPECT_EQ(fromTables.of(method).criterion, fromFile.of(method).criterion);
    }
    EXPECT_EQ(fromTables.newForm.sd[1], fromFile.newForm.sd[1]);
  }
}

TEST(ReadTableInput, EveryFilesProblemNamesItsFile) {
  const TwoSpellings forms;
  const std::string badOld = forms.dir.Write(
      "bad-old.csv", "item,model,a,b,c\nQ3,3PL,1.29,1.31,0.13\nQ1,GRM,1.01,-0.61,\n");
  const std::string badTheta = forms.dir.Write("bad-theta.csv", "theta,weight\n0.5,-1\n");
  // An empty file and a line of -1 mean that the value is not pinned. A line of 0 is pinned, and
  // stands for a problem that belongs to no line. Lines count the header: in the bad old table the
  // GRM row is the third.
  const struct {
    const char* name;
    qz::TableFiles files;
    std::string file;
    std::int32_t line;
  } cases[] = {
      {"old table", {forms.newTable, badOld, "", "", "", "", {}, {}}, badOld, 3},
      {"model mismatch",
       {forms.newTable,
        forms.dir.Write("grm.csv", "item,model,a,b1,b2\nQ1,GRM,1,-1,0.5\n"),
        "",
        "",
        "",
        "",
        {},
        {}},
       "",
       2},
      {"points", {forms.newTable, forms.oldTable, "", badTheta, "", "", {}, {}}, badTheta, -1},
      {"missing file", {forms.dir.File("none.csv"), forms.oldTable, "", "", "", "", {}, {}}, "", 0},
  };
  for (const auto& given : cases) {
    SCOPED_TRACE(given.name);
    qz::TableInput tables;
    const qz::ReadOutcome read = qz::ReadTableInput(given.files, qz::Settings().D, tables);
    EXPECT_FALSE(read.ok);
    ASSERT_FALSE(read.problems.empty());
    const qz::InputProblem& problem = read.problems.front();
    EXPECT_EQ(problem.severity, qz::InputProblem::Severity::error);
    // Checked for all cases, including those that do not pin which file it is.
    EXPECT_FALSE(problem.file.empty()) << problem.message;
    if (!given.file.empty()) {
      EXPECT_EQ(problem.file, given.file) << problem.message;
    }
    if (given.line >= 0) {
      EXPECT_EQ(problem.line, given.line) << problem.message;
    }
    // A failed read must leave no items behind that a caller could link by mistake.
    EXPECT_TRUE(tables.input.linkItems.empty());
  }
}

TEST(TableInputOf, TablesReadFromTextBuildTheInputTheFilesGive) {
  const TwoSpellings forms;
  qz::TableInput fromFiles;
  ASSERT_TRUE(qz::ReadTableInput(
                  {forms.newTable, forms.oldTable, forms.newTheta, forms.oldTheta, "", "", {}, {}},
                  qz::Settings().D, fromFiles)
                  .ok);
  const std::string newText = qztest::ReadFile(forms.newTable);
  const qz::ItemTable newForm = qz::ReadItemTableText(newText, "new_items");
  // The same old table as comma-separated text, with an extra note column that the reader ignores
  // with a warning. The rows keep the order Q3, Q1, Q4, Q2, which the comparison by index below
  // relies on.
  const qz::ItemTable oldForm = qz::ReadItemTableText(
      "item,model,a,b,c,note\nQ3,3PL,1.29,1.31,0.13,x\nQ1,3PL,1.01,-0.61,"
      "0.16,\nQ4,3PL,0.88,0.07,0.24,\nQ2,3PL,0.69,0.52,0.20,\n",
      "old_items");
  const qz::ThetaInput newThetas = qz::ReadThetaText(qztest::ReadFile(forms.newTheta), "theta_new");
  const qz::ThetaInput oldThetas = qz::ReadThetaText(qztest::ReadFile(forms.oldTheta), "theta_old");
  qz::TableInput built;
  const qz::ReadOutcome read =
      qz::TableInputOf(newForm, oldForm, {nullptr, &newThetas, &oldThetas}, built);
  ASSERT_TRUE(read.ok);
  // Input built from text has no paths, so its name is made of the two names given to the readers,
  // new form first.
  EXPECT_EQ(built.input.inputName, "new_items, old_items");
  ASSERT_EQ(built.input.linkItems.size(), fromFiles.input.linkItems.size());
  for (std::size_t i = 0; i < built.input.linkItems.size(); ++i) {
    EXPECT_EQ(built.input.linkItems[i].name, fromFiles.input.linkItems[i].name);
    EXPECT_EQ(built.input.linkItems[i].b, fromFiles.input.linkItems[i].b);
    EXPECT_EQ(built.input.newCommon[i].a, fromFiles.input.newCommon[i].a);
  }
  EXPECT_EQ(built.input.oldThetas.weights, fromFiles.input.oldThetas.weights);
  EXPECT_EQ(built.input.newThetas.points, fromFiles.input.newThetas.points);
  // The ignored column's warning names the text's name and its line, and is an input warning.
  ASSERT_EQ(built.input.warnings.size(), 1u);
  EXPECT_EQ(built.input.warnings[0].file, "old_items");
  EXPECT_EQ(built.input.warnings[0].line, 1);

  // A table that was not read gives its errors and nothing else: no matching, no points.
  const qz::ItemTable broken = qz::ReadItemTableText("item,a,b\nQ1,-1,0\n", "old_items");
  const qz::ThetaInput badPoints = qz::ReadThetaText("theta,weight\n0.5,-1\n", "theta_old");
  // built still holds the items of the successful call above, so finding newItems empty afterwards
  // shows that a failed call clears its output.
  const qz::ReadOutcome failed =
      qz::TableInputOf(newForm, broken, {nullptr, nullptr, &badPoints}, built);
  EXPECT_FALSE(failed.ok);
  ASSERT_EQ(failed.problems.size(), 1u);
  EXPECT_EQ(failed.problems[0].file, "old_items");
  EXPECT_EQ(failed.problems[0].line, 2);
  EXPECT_TRUE(built.input.newItems.empty());
}

}  // namespace
