/*
 * Runs whole linking and equating jobs and compares them, mostly bit for bit, with the same steps
 * called one at a time: the fit, the jackknife, the carrying of items, the curves and the
 * equating. The inputs are noisy fixtures, in some tests with an extra new-form item and a warning
 * that can be followed through to the results. A request says which optional parts to compute, and
 * the tests check that parts not asked for stay empty. When a job cannot go on, its stop holds a
 * kind and a message, which are checked along with what was left undone. The last test covers the
 * pairing of common items by name.
 */
#include "link/Jobs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EquatingFixtures.h"
#include "LinkFixtures.h"
#include "TestSupport.h"
#include "link/diagnostics/Jackknife.h"
#include "link/equating/Equating.h"
#include "link/equating/EquatingJackknife.h"
#include "link/fit/Link.h"
#include "link/input/CommonItemPairs.h"
#include "link/models/Transform.h"

namespace {

using qz::JobStop;
using qz::Method;

// The noisy fixture with one item that is on the new form only, and one reader warning.
qz::LinkInput WarnedInput() {
  // The extra item goes into newItems alone. The paired lists newCommon and linkItems stay as they
  // were, so the coefficients are those of the plain noisy fixture while one more item has to be
  // carried.
  qz::LinkInput input = qztest::NoisyInput();
  input.newItems.push_back({"ONLYNEW", 1.05, 0.3, 0.2});
  input.warnings.push_back({qz::InputProblem::Severity::warning, 4, "a reader's warning"});
  return input;
}

TEST(RunLinkJob, LinksDiagnosesAndCarriesAsTheModulesDoOneByOne) {
  const qz::LinkInput input = WarnedInput();
  qz::LinkRequest request;
  // 21 points instead of the default 41 make a job that lost the settings on the way visible as
  // different coefficients.
  request.settings.quadraturePoints = 21;
  request.diagnostics.jackknife = true;
  request.transform = Method::haebara;
  const qz::LinkJob job = qz::RunLinkJob(input, request, 3);

  const qz::LinkResult alone = qz::LinkForms(input, request.settings);
  ASSERT_FALSE(job.stop.stopped());
  EXPECT_EQ(job.link.of(Method::haebara).slope, alone.of(Method::haebara).slope);
  EXPECT_EQ(job.link.of(Method::stockingLord).intercept, alone.of(Method::stockingLord).intercept);
  ASSERT_EQ(job.link.warnings.size(), 1u) << "the reader's warnings reach the result";
  EXPECT_EQ(job.link.warnings[0].line, 4);

  ASSERT_TRUE(job.diagnostics.jackknife);
  // The job ran its jackknife with 3 threads and this one uses 1. The standard errors must still
  // be equal to the last bit.
  const qz::JackknifeResult jackknife = qz::Jackknife(input, request.settings, alone, 1);
  EXPECT_EQ(job.diagnostics.jackknife->of(Method::haebara).slopeSe,
            jackknife.of(Method::haebara).slopeSe);
  EXPECT_FALSE(job.diagnostics.drift || job.diagnostics.starts) << "only what was asked";

  const qz::MethodResult& haebara = alone.of(Method::haebara);
  const qz::ItemList carried = qz::TransformItems(input.newItems, haebara.slope, haebara.intercept);
  ASSERT_EQ(job.carried.size(), input.newItems.size()) << "every new-form item, common or not";
  // ONLYNEW was appended last, so finding it at the back also shows that carrying keeps the order
  // of the items.
  EXPECT_EQ(job.carried.back().name, "ONLYNEW");
  EXPECT_EQ(job.carried.back().b, carried.back().b);
}

// The report's curves come only when asked, each computed on a thread of its own: the same bits
// as a serial plot on every thread count, for the link and for the equating job.
TEST(RunLinkJob, PlotsTheCurvesWhenAskedTheSameOnEveryThreadCount) {
  const qz::LinkInput input = WarnedInput();
  qz::LinkRequest request;
  EXPECT_FALSE(qz::RunLinkJob(input, request, 2).curves);
  request.curves = true;
  const qz::LinkJob serial = qz::RunLinkJob(input, request, 1);
  ASSERT_TRUE(serial.curves);
  const qz::TestCurvePlot alone = qz::TestCurvesOnOldScale(input, serial.link);
  // Four carried curves and the old form's make five, so the run with 5 threads below can give
  // each curve its own thread and the run with 2 has to share them.
  ASSERT_EQ(serial.curves->carried.size(), 4u) << "every method ran on the default quadrature";
  for (const int jobs : {1, 2, 5}) {
    const qz::LinkJob job = qz::RunLinkJob(input, request, jobs);
    ASSERT_TRUE(job.curves);
    EXPECT_EQ(job.curves->oldForm, alone.oldForm) << jobs << " threads";
    ASSERT_EQ(job.curves->carried.size(), alone.carried.size());
    for (std::size_t k = 0; k < alone.carried.size(); ++k) {
      EXPECT_EQ(job.curves->carried[k].method, alone.carried[k].method);
      EXPECT_EQ(job.curves->carried[k].values, alone.carried[k].values) << jobs << " threads";
    }
  }
  qz::EquateRequest equate;
  // The old form consists of exactly the link items. Its curve must therefore equal the old-form
  // curve of the link job, which is what the last check of this test compares.
  equate.oldForm = {"the link items", input.linkItems.Items()};
  EXPECT_FALSE(qz::RunEquateJob(input, equate, 2).curves);
  equate.curves = true;
  const qz::EquateJob equated = qz::RunEquateJob(input, equate, 3);
  ASSERT_TRUE(equated.curves);
  EXPECT_EQ(equated.curves->oldForm, alone.oldForm);
}

TEST(RunLinkJob, ATransformByAMethodWithoutCoefficientsStopsBeforeTheDiagnostics) {
  // The second case is the counterpart of a stop. Mean/Sigma links the whole input and fails only
  // in one jackknife replicate, so the job goes on with an empty message, and both the jackknife
  // and the carried items are there.
  const struct {
    const char* name;
    qz::LinkInput input;
    bool classicPoints;
    Method method;
    JobStop::Kind kind;
    const char* phrase;
  } cases[] = {
      {"not run", qztest::NoisyInput(), true, Method::stockingLord, JobStop::Kind::methodNotRun,
       "Stocking-Lord did not run (no $Link_Theta_Distribution section), so there are no "
       "coefficients to carry the items by"},
      {"failed", qztest::InputWithAFailingMeanSigmaReplicate(), false, Method::meanSigma,
       JobStop::Kind::none, ""},
  };
  for (const auto& given : cases) {
    SCOPED_TRACE(given.name);
    qz::LinkRequest request;
    request.settings.classicPoints = given.classicPoints;
    request.diagnostics.jackknife = true;
    request.transform = given.method;
    const qz::LinkJob job = qz::RunLinkJob(given.input, request);
    EXPECT_EQ(job.stop.kind, given.kind);
    EXPECT_EQ(job.stop.message, given.phrase);
    // A stop must come before the costly part: a stopped job holds neither a jackknife nor carried
    // items, and a job that was not stopped holds both.
    EXPECT_EQ(job.diagnostics.jackknife.has_value(), !job.stop.stopped());
    EXPECT_EQ(job.carried.empty(), job.stop.stopped());
  }
}

TEST(RunLinkJob, AFailedMethodStopsTheTransformWithItsReason) {
  qz::LinkInput input = qztest::NoisyInput();
  qztest::EditItems(input.linkItems, [](std::vector<qz::Item>& items) {
    for (qz::Item& item : items) item.b = 0.5;  // Mean/Sigma: A would be 0
  });
  qz::LinkRequest request;
  request.transform = Method::meanSigma;
  const qz::LinkJob job = qz::RunLinkJob(input, request);
  EXPECT_EQ(job.stop.kind, JobStop::Kind::methodFailed);
  // Mean/Sigma takes its slope as the ratio of the old to the new standard deviation of b. With
  // every old b at 0.5 that is 0, which cannot serve as a scale. Just the opening of the message
  // is compared.
  EXPECT_NE(job.stop.message.find("Mean/Sigma failed (the common items' b on the old form are all "
                                  "equal"),
            std::string::npos)
      << job.stop.message;
}

// An equating request of the noisy fixture against an old form of its link items and five more.
qz::EquateRequest RequestWithOldItems(const qz::LinkInput& input) {
  qz::EquateRequest request;
  request.settings.quadraturePoints = 21;
  // The link items are placed after the others. Tests that change or remove the last old item
  // depend on this order, since it makes that item a link item.
  std::vector<qz::Item> oldItems = qztest::RealisticForm(5, 4);
  oldItems.insert(oldItems.end(), input.linkItems.begin(), input.linkItems.end());
  request.oldForm = {"given old form", oldItems};
  return request;
}

TEST(RunEquateJob, EquatesWithTheLinksCoefficientsDAndQuadrature) {
  qz::LinkInput input = WarnedInput();
  qz::EquateRequest request = RequestWithOldItems(input);
  // D of 1.0, the 21 points and Haebara all differ from the defaults, so a job that dropped one of
  // them would not match the separate calls below.
  request.settings.D = 1.0;
  request.method = Method::haebara;
  request.jackknife = true;
  request.oldForm.items->back().b += 0.01;  // a link item that differs from its old-form row
  const qz::EquateJob job = qz::RunEquateJob(input, request, 2);
  ASSERT_TRUE(job.equated()) << job.stop.message;

  const qz::LinkResult link = qz::LinkForms(input, request.settings);
  const qz::MethodResult& haebara = link.of(Method::haebara);
  // The forms are built from the changed old items, so that the separate run and the job equate
  // the same old form.
  const qz::EquatingForms forms =
      qz::FormsOfInput(input, link, *request.oldForm.items, "given old form");
  const qz::EquatingOutcome alone =
      qz::EquateForms(forms, Method::haebara, haebara.slope, haebara.intercept, request.equating);
  ASSERT_TRUE(alone.ok);
  EXPECT_EQ(job.result.D, 1.0);
  EXPECT_EQ(job.result.slope, haebara.slope);
  ASSERT_EQ(job.result.rows.size(), alone.result.rows.size());
  for (std::size_t x = 0; x < alone.result.rows.size(); ++x) {
    EXPECT_EQ(job.result.rows[x].trueScore, alone.result.rows[x].trueScore) << x;
    EXPECT_EQ(job.result.rows[x].observedScore, alone.result.rows[x].observedScore) << x;
  }
  // The differing link item: a warning of the old form, after the input's in the result.
  ASSERT_EQ(job.oldFormProblems.size(), 1u);
  // One warning came with the input and one from comparing the old form with the link items. The
  // checks below fix their order.
  ASSERT_EQ(job.result.warnings.size(), 2u);
  EXPECT_EQ(job.result.warnings[0].message, "a reader's warning");
  EXPECT_EQ(job.result.warnings[1].message, job.oldFormProblems[0].message);

  ASSERT_TRUE(job.result.standardErrors && job.result.standardErrors->computed);
  // This jackknife runs on 1 thread and the job's on 2, and the standard errors are expected to be
  // identical.
  const qz::EquatingStandardErrors errors = qz::EquatingJackknife(
      forms, qz::Jackknife(input, request.settings, link, 1), Method::haebara, request.equating);
  EXPECT_EQ(job.result.standardErrors->trueScore, errors.trueScore);
}

TEST(RunEquateJob, StopsWithTheReasonAndTheOldFormsProblems) {
  const qz::LinkInput input = qztest::NoisyInput();

  qz::EquateRequest unreadable = RequestWithOldItems(input);
  const qztest::TempDir dir;
  // An old form with a path but no items makes the job read the file itself. The path lies in a
  // temporary directory of this test, where no such file has been created.
  unreadable.oldForm = {dir.File("no-such-old-form.txt"), std::nullopt};
  const qz::EquateJob missing = qz::RunEquateJob(input, unreadable);
  EXPECT_FALSE(missing.oldFormRead);
  ASSERT_EQ(missing.oldFormProblems.size(), 1u);
  EXPECT_EQ(missing.oldFormProblems[0].line, 0);
  EXPECT_NE(missing.oldFormProblems[0].message.find("cannot be opened"), std::string::npos);

  qz::EquateRequest notRun = RequestWithOldItems(input);
  // The fixture has no ability sections. With classicPoints the default quadrature does not step
  // in, so Stocking-Lord, the method this request uses, has no points to run on.
  notRun.settings.classicPoints = true;
  const qz::EquateJob stopped = qz::RunEquateJob(input, notRun);
  EXPECT_FALSE(stopped.equated());
  EXPECT_EQ(stopped.stop.kind, JobStop::Kind::methodNotRun);
  EXPECT_EQ(stopped.stop.message,
            "Stocking-Lord did not run (no $Link_Theta_Distribution section), so there are no "
            "coefficients to carry the new form by");

  qz::EquateRequest lacking = RequestWithOldItems(input);
  // The removed row is I08, the last link item. The message has to name it, so that a user can see
  // which item the old form lacks.
  lacking.oldForm.items->pop_back();  // the old form lacks a link item
  const qz::EquateJob failed = qz::RunEquateJob(input, lacking);
  EXPECT_EQ(failed.stop.kind, JobStop::Kind::equatingFailed);
  EXPECT_NE(failed.stop.message.find(input.linkItems.back().name), std::string::npos)
      << failed.stop.message;
}

TEST(PairCommonItems, TakesTheFirstNamesakeOfEachLinkItemByItsWholeName) {
  qz::LinkInput input;
  // The link items below come in a different order from the new ones, and A occurs twice with a of
  // 1.0 and 1.2. The pairs must follow the link items: first LONGNAME12 with 1.1, then A with 1.0.
  input.newItems = {{"A", 1.0, 0.1, 0.2}, {"LONGNAME12", 1.1, 0.2, 0.2}, {"A", 1.2, 0.3, 0.2}};
  input.linkItems = {{"LONGNAME12", 0.9, 0.0, 0.1}, {"A", 0.8, 0.0, 0.1}};
  std::string unpaired;
  ASSERT_TRUE(qz::PairCommonItems(input, unpaired));
  ASSERT_EQ(input.newCommon.size(), 2u);
  EXPECT_EQ(input.newCommon[0].a, 1.1);
  EXPECT_EQ(input.newCommon[1].a, 1.0) << "the first of two namesakes";

  input.linkItems.push_back({"LONGNAME1", 0.9, 0.0, 0.1});  // a prefix names no item
  EXPECT_FALSE(qz::PairCommonItems(input, unpaired));
  EXPECT_EQ(unpaired, "LONGNAME1");
  // The first call had stored two pairs. A failure must clear them, or a caller could go on with
  // pairs that no longer match the link items.
  EXPECT_TRUE(input.newCommon.empty());
}

}  // namespace
