/*
 * Checks the equating of a new form to an old one by true scores and by observed scores, mostly
 * through cases whose answer is known beforehand. A form equated to itself, directly or after a
 * change of scale, must give every score back. Other tests compare rows with the plain 3PL sums,
 * switch one method off, or spoil one input at a time and look for the matching error text. The
 * last ones cover the steps around the equating: choosing group points, assembling the forms from
 * a linking input, and rounding.
 */
#include "link/equating/Equating.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "EquatingFixtures.h"
#include "link/fit/Link.h"

namespace {

// Equated scores come out of a solved theta and floating-point sums, so the identity holds only up
// to rounding.
constexpr double kIdentityTolerance = 1e-9;

qz::PointSet Normalish() {
  qz::PointSet group;
  group.points = {-2.0, -1.0, 0.0, 1.0, 2.0};
  group.weights = {0.06, 0.24, 0.4, 0.24, 0.06};
  return group;
}

// n must be at least 8, because item 7 is one of the link items. These are copies of the old
// items, so they agree with the old form until a test changes them.
qz::EquatingForms SelfForms(int n) {
  qz::EquatingForms forms;
  forms.newItems = qztest::RealisticForm(n, 3);
  forms.oldItems = forms.newItems;
  forms.linkItems = {forms.oldItems[1], forms.oldItems[4], forms.oldItems[7]};
  forms.newGroup = Normalish();
  forms.oldGroup = Normalish();
  return forms;
}

// A failed ASSERT here leaves only this helper, not the calling test. The rounded scores are
// compared exactly, since a value within 1e-9 of a whole number rounds to that number.
void ExpectIdentity(const qz::EquatingResult& result) {
  ASSERT_EQ(result.rows.size(), static_cast<std::size_t>(result.nNew) + 1);
  for (const qz::EquatingRow& row : result.rows) {
    EXPECT_NEAR(row.trueScore, row.score, kIdentityTolerance) << row.score;
    EXPECT_NEAR(row.observedScore, row.score, kIdentityTolerance) << row.score;
    EXPECT_EQ(row.trueScoreRounded, row.score);
    EXPECT_EQ(row.observedScoreRounded, row.score);
  }
}

TEST(EquateForms, AFormEquatedToItselfGivesTheIdentityForBothMethods) {
  const qz::EquatingOutcome outcome =
      qz::EquateForms(SelfForms(20), qz::Method::stockingLord, 1.0, 0.0, {});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_TRUE(outcome.result.warnings.empty());
  ExpectIdentity(outcome.result);
}

TEST(EquateForms, TheNewFormIsCarriedToTheOldScaleByTheCoefficients) {
  // The new form is the old form on a scale with theta_old = 1.15 theta_new - 0.35: carried back
  // with those coefficients the two forms coincide, so both conversions are the identity.
  const double slope = 1.15;
  const double intercept = -0.35;
  qz::EquatingForms forms = SelfForms(18);
  // An old item with a = 1 and b = 0.8 becomes a = 1.15 and b = (0.8 + 0.35) / 1.15 = 1. Carrying
  // it back gives 1 / 1.15 * 1.15 = 1 and 1.15 * 1 - 0.35 = 0.8. The link items stay as they are,
  // on the old scale.
  forms.newItems = qztest::OnNewScale(forms.oldItems, slope, intercept);
  // The new group is the old group seen on the new scale.
  std::vector<double> newPoints = forms.newGroup.points;
  for (double& point : newPoints) point = (point - intercept) / slope;
  forms.newGroup.points = newPoints;
  qz::EquatingSettings settings;
  // Once carried, both groups are the same, so the identity must hold for any mixture of them, not
  // just for the default weight.
  settings.syntheticWeight = 0.7;
  const qz::EquatingOutcome outcome =
      qz::EquateForms(forms, qz::Method::haebara, slope, intercept, settings);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.result.method, qz::Method::haebara);
  EXPECT_EQ(outcome.result.slope, slope);
  ExpectIdentity(outcome.result);
}

TEST(EquateForms, RowsTellTheRuleAndTheAbilityOfTheTrueScore) {
  qz::EquatingForms forms = SelfForms(10);
  forms.oldItems = qztest::RealisticForm(12, 4);
  // The link items are named after the seed 3 form (I3_1, I3_4, I3_7) and have no counterpart in
  // the seed 4 old form, so the list is emptied.
  forms.linkItems.clear();
  const qz::EquatingOutcome outcome = qz::EquateForms(forms, qz::Method::meanMean, 0.9, 0.2, {});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  const qz::EquatingResult& result = outcome.result;
  EXPECT_EQ(result.nNew, 10);
  EXPECT_EQ(result.nOld, 12);
  // A 3PL true score stays above the sum of the c values, here 0.8 + 0.0145 * 59 = 1.6555, so no
  // theta gives score 0 or 1. The top score 10 is likewise reached by no finite theta, and maps to
  // the old form's 12.
  EXPECT_EQ(result.rows[0].rule, qz::TrueScoreRule::chanceLinear);
  EXPECT_EQ(result.rows[10].rule, qz::TrueScoreRule::perfect);
  EXPECT_EQ(result.rows[10].trueScore, 12.0);
  EXPECT_EQ(result.newDistribution.size(), 11u);
  EXPECT_EQ(result.oldDistribution.size(), 13u);
  // A root row's theta is on the old scale: the new form's own curve reaches x at the same
  // ability on the new scale, (theta - B) / A.
  for (const qz::EquatingRow& row : result.rows) {
    if (row.rule != qz::TrueScoreRule::root) continue;
    ASSERT_TRUE(row.theta.has_value());
    // Carrying turns a into a / A and b into A b + B, so a / A * (theta - A b - B) equals a *
    // ((theta - B) / A - b). The 1.7 has to match the default D of the forms, which SelfForms
    // leaves alone. This check depends on how closely theta was solved, so it is looser than the
    // next one, which only evaluates the old curve at that theta.
    EXPECT_NEAR(qztest::PlainTrueScore(forms.newItems, (*row.theta - 0.2) / 0.9, 1.7), row.score,
                1e-10);
    EXPECT_NEAR(row.trueScore, qztest::PlainTrueScore(forms.oldItems, *row.theta, 1.7), 1e-12);
  }
}

TEST(EquateForms, ComputesOnlyTheChosenMethods) {
  qz::EquatingSettings trueOnly;
  trueOnly.observedScore = false;
  qz::EquatingForms forms = SelfForms(8);
  forms.newGroup.weights = std::vector<double>(5, 0.0);  // unused without observed-score equating
  const qz::EquatingOutcome tse = qz::EquateForms(forms, qz::Method::stockingLord, 1, 0, trueOnly);
  ASSERT_TRUE(tse.ok) << tse.error;
  EXPECT_TRUE(tse.result.newDistribution.empty());
  // The column of a method that was switched off stays at 0, so a reader of the rows must look at
  // the settings before using it.
  EXPECT_EQ(tse.result.rows[3].observedScore, 0.0);

  qz::EquatingSettings observedOnly;
  observedOnly.trueScore = false;
  observedOnly.syntheticWeight = 0.0;  // the new group's zero weights do not matter then
  const qz::EquatingOutcome ose =
      qz::EquateForms(forms, qz::Method::stockingLord, 1, 0, observedOnly);
  ASSERT_TRUE(ose.ok) << ose.error;
  EXPECT_FALSE(ose.result.rows[3].theta.has_value());
  EXPECT_NEAR(ose.result.rows[3].observedScore, 3.0, kIdentityTolerance);
}

TEST(EquateForms, CarriesTheLinkWarningsIntoTheResult) {
  qz::EquatingForms forms = SelfForms(8);
  // The second link item now disagrees with its copy in the old form by 0.25 in b. That is
  // reported as a warning naming the item, and the equating still succeeds.
  forms.linkItems[1].b += 0.25;
  const qz::EquatingOutcome outcome =
      qz::EquateForms(forms, qz::Method::stockingLord, 1.0, 0.0, {});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  ASSERT_EQ(outcome.result.warnings.size(), 1u);
  EXPECT_EQ(outcome.result.warnings[0].severity, qz::InputProblem::Severity::warning);
  EXPECT_NE(outcome.result.warnings[0].message.find(forms.linkItems[1].name), std::string::npos);
}

struct FailureCase {
  const char* label;
  // A plain function pointer, so the lambdas below cannot capture anything. The slope is passed by
  // reference beside the forms because it is an argument of EquateForms, not part of them.
  void (*spoil)(qz::EquatingForms&, double& slope);
  const char* fragment;
};

TEST(EquateForms, FailsWithAClearErrorOnBadInput) {
  const FailureCase cases[] = {
      {"flat new item", [](qz::EquatingForms& f, double&) { f.newItems[2].a = 0.0; },
       "of the new form has a = 0"},
      {"certain old item", [](qz::EquatingForms& f, double&) { f.oldItems[5].c = 1.0; },
       "of the old form has c = 1"},
      {"zero new weights",
       [](qz::EquatingForms& f, double&) { f.newGroup.weights = std::vector<double>(5, 0.0); },
       "the weights of the new group sum to 0"},
      {"zero old weights",
       [](qz::EquatingForms& f, double&) { f.oldGroup.weights = std::vector<double>(5, 0.0); },
       "the weights of the old group sum to 0"},
      {"missing link item", [](qz::EquatingForms& f, double&) { f.linkItems[0].name = "NOPE"; },
       "lacks these link items: NOPE"},
      {"negative slope", [](qz::EquatingForms&, double& slope) { slope = -1.0; },
       "equating needs a finite A > 0"},
      {"unreachable score",
       [](qz::EquatingForms& f, double&) {
         // The c values sum to 0.9, so score 1 is above chance and needs a root. Each item would
         // have to reach 1/3, which puts theta near ln(0.05) / 1.7e-9, about -1.8e9.
         f.newItems = std::vector<qz::Item>(3, qz::Item{"F", 1e-9, 0.0, 0.3});
       },
       "gives the new form the true score 1"},
  };
  for (const FailureCase& given : cases) {
    // Built anew for each case, so that one case's damage does not reach the next.
    qz::EquatingForms forms = SelfForms(8);
    double slope = 1.0;
    given.spoil(forms, slope);
    const qz::EquatingOutcome outcome =
        qz::EquateForms(forms, qz::Method::stockingLord, slope, 0.0, {});
    EXPECT_FALSE(outcome.ok) << given.label;
    EXPECT_NE(outcome.error.find(given.fragment), std::string::npos)
        << given.label << ": " << outcome.error;
  }
}

TEST(GroupPoints, TakesTheSectionOrTheFallback) {
  const qz::PointSet fallback = Normalish();
  // One object serves the calls below, and each call that is checked must overwrite what the
  // previous one left in it.
  qz::EquatingGroup source;
  const qz::PointSet absent = qz::GroupPoints(qz::AbilitySection{}, fallback, source);
  EXPECT_EQ(source.source, qz::PointSource::quadrature);
  EXPECT_EQ(source.nPoints, 5);
  EXPECT_EQ(absent.weights, fallback.weights);

  qz::AbilitySection unweighted;
  unweighted.present = true;
  unweighted.points = {-0.5, 0.25, 1.0, 2.0};
  const qz::PointSet equal = qz::GroupPoints(unweighted, fallback, source);
  EXPECT_EQ(source.source, qz::PointSource::given);
  EXPECT_EQ(source.nPoints, 4);
  EXPECT_EQ(equal.points, unweighted.points);
  EXPECT_EQ(equal.weights, std::vector<double>(4, 0.25));

  // Given weights come back as they are, summing to 10 here; only missing weights are filled in,
  // as 1/4 for each of four points.
  qz::AbilitySection weighted = unweighted;
  weighted.weights = {1.0, 2.0, 3.0, 4.0};
  EXPECT_EQ(qz::GroupPoints(weighted, fallback, source).weights, weighted.weights);
}

TEST(FormsOfInput, TakesTheInputsItemsAndSectionsTheLinksDAndQuadratureAndTheOldForm) {
  qz::LinkInput input;
  input.inputName = "new.txt";
  input.newItems = qztest::RealisticForm(6, 1);
  input.linkItems = {input.newItems[2]};
  // Only the old group has a section, so this input shows both paths: two given points at weight
  // 0.5 each, and the link's 9-point quadrature for the new group.
  input.oldThetas.present = true;
  input.oldThetas.points = {-1.0, 1.0};
  const std::vector<qz::Item> oldItems = qztest::RealisticForm(7, 2);
  qz::LinkResult link;
  link.settings.D = 1.25;
  link.settings.quadraturePoints = 9;
  const qz::EquatingForms forms = qz::FormsOfInput(input, link, oldItems, "old.txt");
  EXPECT_EQ(forms.inputName, "new.txt");
  EXPECT_EQ(forms.oldFormName, "old.txt");
  EXPECT_EQ(forms.newItems.size(), 6u);
  EXPECT_EQ(forms.oldItems.size(), 7u);
  EXPECT_EQ(forms.linkItems[0].name, input.newItems[2].name);
  EXPECT_EQ(forms.newGroupSource.source, qz::PointSource::quadrature);
  EXPECT_EQ(forms.newGroup.points, qz::DefaultQuadrature(9).points);
  EXPECT_EQ(forms.D, 1.25);
  EXPECT_EQ(forms.oldGroupSource.source, qz::PointSource::given);
  EXPECT_EQ(forms.oldGroup.weights, std::vector<double>(2, 0.5));
}

TEST(RoundedScore, NearestScoreHalvesUpWithinTheOldForm) {
  // Halves go up, so 2.5 gives 3 and not the even 2. The result is then held within 0..10: 10.5
  // would round to 11 but gives 10. Equipercentile equivalents can run from -0.5 to half a point
  // above the top score, so both ends matter.
  const struct {
    double equivalent;
    std::int32_t expected;
  } cases[] = {{-0.5, 0},    {-0.2, 0}, {0.49, 0},  {0.5, 1},  {2.5, 3},
               {7.49999, 7}, {9.6, 10}, {10.2, 10}, {10.5, 10}};
  for (const auto& given : cases) {
    EXPECT_EQ(qz::RoundedScore(given.equivalent, 10), given.expected) << given.equivalent;
  }
}

}  // namespace
