// Tests of linking a form read from a calibration program's file: for every format a file written
// from known items at the format's own source D, read onto the run's D and linked to an old form,
// links as the known items do once their slopes are put on the run's D by hand; and a PARSCALE file
// whose graded category values carry the wrong sign is refused, where a reading that added them
// would have linked to other coefficients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "MixedFixtures.h"
#include "ProgramFiles.h"
#include "link/fit/Link.h"
#include "link/input/FormFile.h"
#include "link/input/ItemTable.h"
#include "link/input/TableInput.h"

namespace {

using qz::FormFormat;
using qz::Item;
using qz::ItemModel;
using qz::Method;

constexpr Method kMethods[] = {Method::stockingLord, Method::haebara, Method::meanMean,
                               Method::meanSigma};

// The old scale of the old form: theta_old = kSlope theta_new + kIntercept, before the noise.
constexpr double kSlope = 1.12;
constexpr double kIntercept = -0.31;

// Ten known items, three 3PL, three 2PL, two GRM, two GPCM; slopes as a program prints them on
// its own D. Names of four characters at most (PARSCALE's), the GRM thresholds spaced unevenly
// about their mean, so that mirroring them about it gives other curves.
std::vector<Item> KnownItems() {
  const ItemModel grm = ItemModel::grm;
  const ItemModel gpcm = ItemModel::gpcm;
  return {{"P1", 1.213457, -0.742186, 0.173529, ItemModel::threePL},
          {"P2", 0.861234, 0.384517, 0.221846, ItemModel::threePL},
          {"P3", 1.472381, 1.158263, 0.118437, ItemModel::threePL},
          {"T1", 0.934562, -1.321748, 0.0, ItemModel::twoPL},
          {"T2", 1.083917, 0.052364, 0.0, ItemModel::twoPL},
          {"T3", 0.712645, 0.893172, 0.0, ItemModel::twoPL},
          {"G1", 1.342718, 0.0, 0.0, grm, {-1.463825, -0.951372, 0.824619}},
          {"G2", 0.968354, 0.0, 0.0, grm, {-0.617293, 0.472816, 0.713548, 2.108437}},
          {"C1", 1.124873, 0.0, 0.0, gpcm, {-0.952461, 0.361738, -0.124593, 1.283176}},
          {"C2", 0.843926, 0.0, 0.0, gpcm, {-0.413587, 0.768254}}};
}

// The known items of the models in `models`.
std::vector<Item> KnownItemsOf(const std::vector<ItemModel>& models) {
  std::vector<Item> items;
  for (const Item& item : KnownItems()) {
    if (std::find(models.begin(), models.end(), item.model) != models.end()) items.push_back(item);
  }
  return items;
}

// `items` with their slopes put on `runD` by hand: a * D_s / D_t, D_s `dichotomousD` or
// `polytomousD` by the item's model.
std::vector<Item> OnRunD(std::vector<Item> items, double dichotomousD, double polytomousD,
                         double runD) {
  for (Item& item : items) {
    item.a *= (item.steps.empty() ? dichotomousD : polytomousD) / runD;
  }
  return items;
}

// An item table of `items` as the table reader reads it (17 significant digits: the same doubles).
qz::ItemTable TableOf(const std::vector<Item>& items, const std::string& file) {
  const qz::WrittenTable written = qz::WriteItemTable(items, qz::ItemTableLayoutFor(items));
  EXPECT_TRUE(written.ok) << written.error;
  const qz::ItemTable table = qz::ReadItemTableText(written.text, file);
  EXPECT_TRUE(table.ok) << qztest::AllProblems(table);
  return table;
}

// The old form: the items on the run's D carried to the old scale, then moved by noise, so that
// no transformation maps one form onto the other.
qz::ItemTable OldFormOf(const std::vector<Item>& onRunD) {
  std::vector<Item> old;
  for (const Item& item : onRunD) old.push_back(qztest::PlainCarried(item, kSlope, kIntercept));
  return TableOf(qztest::Perturbed(old, 17), "old.csv");
}

// The four methods' link of `newForm` to `oldForm` on `runD`, on the default quadrature.
qz::LinkResult Linked(const qz::ItemTable& newForm, const qz::ItemTable& oldForm, double runD) {
  qz::TableInput tables;
  const qz::ReadOutcome built = qz::TableInputOf(newForm, oldForm, {}, tables);
  EXPECT_TRUE(built.ok);
  EXPECT_EQ(tables.input.linkItems.size(), newForm.items.size());
  qz::Settings settings;
  settings.D = runD;
  return qz::LinkForms(tables.input, settings);
}

// The writers of ProgramFiles.h whose arguments are more than the items, as the table takes them.
std::string FlexmirtText(const std::vector<Item>& items) { return qztest::FlexmirtFile(items); }

std::string ParscaleText(const std::vector<Item>& items) {
  std::vector<std::int32_t> lines;
  return qztest::ParscaleFile(items, lines);
}

std::string IclTextWithModels(const std::vector<Item>& items) {
  return qztest::IclFile(items, true);
}

// One format's case: the models it holds and whether it names them, the D its file's slopes are on
// (given to the reading, or the format's default), the run's D, the writer and the tolerance of
// the coefficients.
struct Case {
  const char* name;
  FormFormat format;
  const char* file;
  std::vector<ItemModel> models;
  bool infers;                   // the file names no dichotomous model: the reading infers them
  std::optional<double> givenD;  // none: the format's default
  double dichotomousD;           // the D_s of the file's dichotomous slopes
  double polytomousD;            // of its polytomous slopes
  double runD;
  std::string (*write)(const std::vector<Item>&);
  // A value read back is within a few half units u of its last printed digit of the known one
  // (u/s and (2(K-1) + |b|)u/s for slope-intercept files); the coefficients are means, standard
  // deviations and least-squares fits of those values, which move by no more than a few times as
  // much: 20u allows for both. u is 5e-6 for F10.5 and %.5f, 5e-7 for %.6f, 5e-8 for %.7f; the
  // mirt CSV's 15 significant digits leave differences far below 1e-8.
  double tolerance;
};

const std::vector<ItemModel> kDichotomous = {ItemModel::threePL, ItemModel::twoPL};
const std::vector<ItemModel> kGraded = {ItemModel::threePL, ItemModel::twoPL, ItemModel::grm};
const std::vector<ItemModel> kAll = {ItemModel::threePL, ItemModel::twoPL, ItemModel::grm,
                                     ItemModel::gpcm};
const std::vector<ItemModel> kIclModels = {ItemModel::threePL, ItemModel::twoPL, ItemModel::gpcm};

const Case kCases[] = {
    {"BILOG-MG", FormFormat::bilog, "new.par", kDichotomous, true, std::nullopt, 1.7, 1.7, 1.7,
     qztest::BilogFile, 1e-4},
    {"BILOG-MG on run D 1", FormFormat::bilog, "new.par", kDichotomous, true, std::nullopt, 1.7,
     1.7, 1.0, qztest::BilogFile, 1e-4},
    {"PARSCALE", FormFormat::parscale, "new.par", kGraded, true, 1.0, 1.0, 1.0, 1.7, ParscaleText,
     1e-4},
    {"flexMIRT", FormFormat::flexmirt, "new-prm.txt", kAll, false, std::nullopt, 1.0, 1.0, 1.7,
     FlexmirtText, 1e-6},
    {"IRTPRO", FormFormat::irtpro, "new-prm.txt", kAll, false, std::nullopt, 1.0, 1.0, 1.7,
     qztest::IrtproFile, 1e-4},
    {"ICL", FormFormat::icl, "new.par", kIclModels, false, std::nullopt, 1.7, 1.0, 1.7,
     IclTextWithModels, 1e-5},
    {"ICL on run D 1", FormFormat::icl, "new.par", kIclModels, false, std::nullopt, 1.7, 1.0, 1.0,
     IclTextWithModels, 1e-5},
    {"mirt", FormFormat::mirt, "new-mirt.csv", kAll, false, std::nullopt, 1.0, 1.0, 1.7,
     qztest::MirtCsv, 1e-8},
};

qz::FormRead ReadNewForm(const Case& c, const std::string& text) {
  qz::FormOptions options;
  options.format = c.format;
  options.sourceD = c.givenD;
  options.runD = c.runD;
  return qz::ReadFormText(text, c.file, options);
}

TEST(FormLinks, AFormReadFromItsFileLinksAsItsKnownItemsDo) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Item> known = KnownItemsOf(c.models);
    const std::vector<Item> byHand = OnRunD(known, c.dichotomousD, c.polytomousD, c.runD);
    ASSERT_GE(known.size(), 6u);
    const qz::ItemTable oldForm = OldFormOf(byHand);
    const std::string text = c.write(known);
    const qz::FormRead read = ReadNewForm(c, text);
    ASSERT_TRUE(read.table.ok) << qztest::AllProblems(read.table) << text;
    EXPECT_EQ(read.source.sourceD, c.dichotomousD);
    EXPECT_EQ(read.source.polytomousSourceD, c.polytomousD);
    std::string said;
    for (const std::string& assumption : read.source.assumptions) said += assumption + "|";
    EXPECT_EQ(said.find("inferred") != std::string::npos, c.infers) << said;
    ASSERT_EQ(read.table.items.size(), known.size());
    for (std::size_t i = 0; i < known.size(); ++i) {
      EXPECT_EQ(read.table.items[i].name, known[i].name);
      EXPECT_EQ(read.table.items[i].model, known[i].model) << known[i].name;
    }

    const qz::LinkResult fromFile = Linked(read.table, oldForm, c.runD);
    const qz::LinkResult fromItems = Linked(TableOf(byHand, "known.csv"), oldForm, c.runD);
    for (const Method method : kMethods) {
      SCOPED_TRACE(static_cast<int>(method));
      const qz::MethodResult& got = fromFile.of(method);
      const qz::MethodResult& want = fromItems.of(method);
      ASSERT_EQ(want.status, qz::MethodStatus::ran) << want.reason;
      ASSERT_EQ(got.status, qz::MethodStatus::ran) << got.reason;
      EXPECT_NEAR(got.slope, want.slope, c.tolerance);
      EXPECT_NEAR(got.intercept, want.intercept, c.tolerance);
    }
  }
}

// PARSCALE's graded thresholds are the location minus the category values. A file written with the
// values' sign reversed gives decreasing thresholds and is refused on each graded item's line. A
// reader that added the values of the right file would take b + c_k = 2b - b_k: each item's
// thresholds mirrored about their mean (put in increasing order here, as a range check would pass
// them), whose curves link to other coefficients. (The moment methods cannot tell: mirroring keeps
// every item's mean and spread of b values.)
TEST(FormLinks, ParscaleThresholdsWithTheWrongSignAreRefusedNotLinked) {
  const Case& parscale = *std::find_if(std::begin(kCases), std::end(kCases), [](const Case& c) {
    return c.format == FormFormat::parscale;
  });
  const std::vector<Item> known = KnownItemsOf(kGraded);
  const qz::ItemTable oldForm = OldFormOf(known);  // source D 1, run D 1: no conversion
  const double runD = 1.0;

  std::vector<std::int32_t> lines;
  const std::string flipped =
      qztest::ParscaleFile(known, lines, qztest::CategorySign::locationPlus);
  qz::FormOptions options;
  options.format = FormFormat::parscale;
  options.sourceD = 1.0;
  options.runD = runD;
  const qz::FormRead refused = qz::ReadFormText(flipped, "flipped.par", options);
  EXPECT_FALSE(refused.table.ok);
  const std::string problems = qztest::AllProblems(refused.table);
  for (std::size_t i = 0; i < known.size(); ++i) {
    if (known[i].model != ItemModel::grm) continue;
    EXPECT_NE(problems.find("flipped.par:" + std::to_string(lines[i]) + ": item '" + known[i].name +
                            "': GRM thresholds must increase"),
              std::string::npos)
        << problems;
  }

  std::vector<std::int32_t> unused;
  const qz::FormRead read =
      qz::ReadFormText(qztest::ParscaleFile(known, unused), "right.par", options);
  ASSERT_TRUE(read.table.ok) << qztest::AllProblems(read.table);
  std::vector<Item> mirrored = known;
  for (Item& item : mirrored) {
    double location = 0.0;
    for (const double b : item.steps) location += b / static_cast<double>(item.steps.size());
    for (double& b : item.steps) b = 2.0 * location - b;
    std::reverse(item.steps.begin(), item.steps.end());
  }
  const qz::LinkResult right = Linked(read.table, oldForm, runD);
  const qz::LinkResult added = Linked(TableOf(mirrored, "added.csv"), oldForm, runD);
  const qz::LinkResult exact = Linked(TableOf(known, "known.csv"), oldForm, runD);
  for (const Method method : {Method::stockingLord, Method::haebara}) {
    SCOPED_TRACE(static_cast<int>(method));
    EXPECT_NEAR(right.of(method).slope, exact.of(method).slope, parscale.tolerance);
    EXPECT_NEAR(right.of(method).intercept, exact.of(method).intercept, parscale.tolerance);
    const double apart =
        std::max(std::fabs(added.of(method).slope - exact.of(method).slope),
                 std::fabs(added.of(method).intercept - exact.of(method).intercept));
    EXPECT_GT(apart, 100 * parscale.tolerance);
  }
}

}  // namespace
