/*
 * Checks linking of forms with polytomous items by running qz::LinkForms and comparing each
 * method's coefficients with known values, with another run, or with direct calls to the pooled
 * moments and FitMixed. Mixed fixtures go through MixedInput to become a LinkInput, while the
 * dichotomous cases edit a LinkInput in place. Where doubles are compared by EXPECT_EQ there is no
 * tolerance, so both sides must start from the same coefficients and do the same arithmetic. A
 * method's status has to be checked before its slope, because a failed method reports a slope of
 * zero.
 */
#include "link/fit/MixedLink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "LinkFixtures.h"
#include "MixedFixtures.h"
#include "TestSupport.h"
#include "link/Names.h"
#include "link/fit/Link.h"
#include "link/fit/MixedFit.h"

namespace {

using qz::ItemModel;
using qz::Method;
using qz::MethodStatus;

// The noisy mixed forms with as many points on the new scale as on the old, as the classic rules
// need for Haebara on weighted points.
qztest::MixedForms EvenMixedForms() {
  qztest::MixedForms forms = qztest::NoisyMixedForms();
  // The count comes from the old scale, so the two sizes stay equal even if the fixture's number
  // of points changes.
  forms.newScale = qztest::SomePoints(forms.oldScale.points.size(), 0.1, 12);
  return forms;
}

// A link input of mixed forms, with both forms' points as weighted ability sections.
qz::LinkInput MixedInput(const qztest::MixedForms& forms) {
  qz::LinkInput input = qztest::InputOf(forms.newCommon, forms.oldCommon, "mixed.csv");
  input.newThetas = {true, forms.newScale.points, forms.newScale.weights};
  input.oldThetas = {true, forms.oldScale.points, forms.oldScale.weights};
  return input;
}

// An item has one step fewer than categories, so the boundary lies between one step and two. The
// polytomous model tag alone must not switch the criteria.
TEST(NeedsMixedCriteria, OnlyForAPolytomousItemOfThreeOrMoreCategories) {
  qz::LinkInput input = qztest::NoisyInput();
  EXPECT_FALSE(qz::NeedsMixedCriteria(input));
  qztest::EditItems(input.linkItems, [](std::vector<qz::Item>& items) {
    items[2] = {"G2", 0.9, 0.0, 0.0, ItemModel::grm, {0.4}};
  });
  EXPECT_FALSE(qz::NeedsMixedCriteria(input)) << "two categories: the 2PL curve";
  qztest::EditItems(input.linkItems, [](std::vector<qz::Item>& items) {
    // Two steps make three categories, the smallest item that needs the mixed criteria.
    items[2] = {"G3", 0.9, 0.0, 0.0, ItemModel::gpcm, {0.4, 0.9}};
  });
  EXPECT_TRUE(qz::NeedsMixedCriteria(input));
}

TEST(LinkFormsMixed, ExactlyRelatedFormsGiveTheirCoefficientsByEveryMethod) {
  const double A = 1.12, B = -0.31;
  qztest::MixedForms forms = EvenMixedForms();
  // The noisy old items are replaced by the new ones carried through A and B, which leaves 1.12
  // and -0.31 as the exact answer.
  forms.oldCommon.clear();
  for (const qz::Item& item : forms.newCommon) {
    forms.oldCommon.push_back(qztest::PlainCarried(item, A, B));
  }
  // At the true coefficients the curves of both forms coincide, so the minimum is in the same
  // place whichever scale the criterion sums over.
  for (const qz::Direction direction : {qz::Direction::oldScale, qz::Direction::symmetric}) {
    qz::Settings settings;
    settings.haebaraDirection = direction;
    settings.stockingDirection = direction;
    const qz::LinkResult result = qz::LinkForms(MixedInput(forms), settings, 2);
    for (const Method method : qz::kMethods) {
      SCOPED_TRACE(std::string(qz::MethodTitle(method)) + " " + qz::DirectionWord(direction));
      ASSERT_EQ(result.of(method).status, MethodStatus::ran) << result.of(method).reason;
      EXPECT_NEAR(result.of(method).slope, A, 1e-9);
      EXPECT_NEAR(result.of(method).intercept, B, 1e-9);
    }
    // Confirms that the fit used the points set by MixedInput and not points from another source.
    EXPECT_EQ(result.of(Method::haebara).points, qz::PointSource::given);
  }
}

TEST(LinkFormsMixed, TheCurveFitsAreTheMixedFitsFromThePooledMeanMean) {
  const qztest::MixedForms forms = EvenMixedForms();
  const qz::LinkResult result = qz::LinkForms(MixedInput(forms), qz::Settings{});
  const qz::Moments newForm = qz::PooledMoments(forms.newCommon, false);
  const qz::Moments oldForm = qz::PooledMoments(forms.oldCommon, false);
  // Both curve fits below start here, as LinkForms does; another start could stop at slightly
  // different digits and break the exact comparisons.
  const qz::LinearCoefficients start = qz::PooledMeanMean(newForm, oldForm);
  EXPECT_EQ(result.newForm.mean[1], newForm.mean[1]);
  EXPECT_EQ(result.of(Method::meanMean).slope, start.slope);
  EXPECT_EQ(result.of(Method::meanSigma).slope, qz::PooledMeanSigma(newForm, oldForm).slope);

  // Haebara symmetric, Stocking-Lord on the old scale: the classic directions.
  qz::MixedProblem problem = qztest::ProblemOf(forms, qz::Direction::symmetric, false, 1.7);
  const qz::MixedFitResult haebara =
      qz::FitMixed(Method::haebara, problem, start.slope, start.intercept);
  ASSERT_EQ(result.of(Method::haebara).status, MethodStatus::ran);
  EXPECT_EQ(result.of(Method::haebara).slope, haebara.slope);
  EXPECT_EQ(result.of(Method::haebara).criterion, haebara.criterion);
  EXPECT_EQ(result.of(Method::haebara).startSlope, start.slope);
  // The slope derivative vanishes at a minimum, so this shows that the fit converged and did not
  // merely stop.
  EXPECT_LT(std::fabs(result.of(Method::haebara).gradientSlope), 1e-8);

  // The problem is reused with only its direction changed, so the Haebara fit above has to run
  // before this line.
  problem.direction = qz::Direction::oldScale;
  const qz::MixedFitResult stocking =
      qz::FitMixed(Method::stockingLord, problem, start.slope, start.intercept);
  EXPECT_EQ(result.of(Method::stockingLord).intercept, stocking.intercept);
  EXPECT_EQ(result.of(Method::stockingLord).nPoints, 9);
}

TEST(LinkFormsMixed, MomentMethodsWithoutCoefficientsFailWithTheirReason) {
  qztest::MixedForms forms = EvenMixedForms();
  // Setting both b and the steps covers dichotomous and polytomous items alike, which leaves the
  // old form's b-type values with no spread.
  for (qz::Item& item : forms.oldCommon) {
    item.b = 0.25;
    for (double& step : item.steps) step = 0.25;
  }
  const qz::LinkResult result = qz::LinkForms(MixedInput(forms), qz::Settings{});
  EXPECT_EQ(result.of(Method::meanSigma).status, MethodStatus::failed);
  EXPECT_NE(result.of(Method::meanSigma).reason.find("b-type values on the old form are all equal"),
            std::string::npos);
  // Mean/Sigma takes its slope from the ratio of the b spreads, here zero over the new form's
  // spread, which would collapse the scale. The failed method leaves 0.0 in the slope.
  EXPECT_EQ(result.of(Method::meanSigma).slope, 0.0);
  // Mean/Mean gets its slope from the discriminations, which were not touched, so equal b values
  // do not stop it.
  EXPECT_EQ(result.of(Method::meanMean).status, MethodStatus::ran);
}

TEST(LinkFormsMixed, ATwoCategoryPolytomousItemLinksAsThe2plItemItIs) {
  qz::LinkInput dichotomous = qztest::NoisyInput();
  dichotomous.oldThetas = {true, {-1.0, 0.0, 1.5}, {0.3, 0.5, 0.2}};
  // Copied after the ability points are set, so the two inputs differ only in how item 4 is
  // written.
  qz::LinkInput graded = dichotomous;
  for (qz::LinkInput* input : {&dichotomous, &graded}) {
    for (qz::ItemList* form : {&input->newCommon, &input->linkItems}) {
      qztest::EditItems(*form, [&](std::vector<qz::Item>& items) {
        qz::Item& item = items[4];
        // A two-category graded item has no guessing parameter, so the plain version must lose its
        // own or the two curves would differ.
        item.c = 0.0;
        // The right side is built as a whole item before the assignment, so the old name, a and b
        // are still read. The difficulty moves into the single step and b becomes zero.
        if (input == &graded) item = {item.name, item.a, 0.0, 0.0, ItemModel::grm, {item.b}};
      });
    }
  }
  const qz::LinkResult plain = qz::LinkForms(dichotomous, qz::Settings{});
  const qz::LinkResult asGraded = qz::LinkForms(graded, qz::Settings{});
  for (const Method method : qz::kMethods) {
    SCOPED_TRACE(qz::MethodTitle(method));
    EXPECT_EQ(asGraded.of(method).slope, plain.of(method).slope);
    EXPECT_EQ(asGraded.of(method).intercept, plain.of(method).intercept);
  }
}

TEST(LinkFormsPerScaleWeights, AScalesWeightTotalNoLongerCountsAndTheMinimumIsTheMixedFits) {
  // Dichotomous forms with both scales weighted, the new scale's weights ten times the old's.
  qz::LinkInput input = qztest::NoisyInput();
  input.oldThetas = {true, {-1.2, -0.3, 0.4, 1.5}, {0.3, 0.4, 0.2, 0.1}};
  // These weights sum to 10 and the old scale's to 1; dividing by 10 below gives 0.3, 0.4, 0.2 and
  // 0.1, the same shape with an equal total.
  input.newThetas = {true, {-0.9, 0.0, 0.8, 1.9}, {3.0, 4.0, 2.0, 1.0}};
  qz::LinkInput scaled = input;
  qztest::EditValues(scaled.newThetas.weights, [](std::vector<double>& weights) {
    for (double& weight : weights) weight /= 10.0;
  });
  qz::Settings perScale;
  perScale.perScaleWeights = true;
  const qz::LinkResult heavy = qz::LinkForms(input, perScale);
  const qz::LinkResult light = qz::LinkForms(scaled, perScale);
  const qz::LinkResult asGiven = qz::LinkForms(input, qz::Settings{});
  const qz::MethodResult& haebara = heavy.of(Method::haebara);
  ASSERT_EQ(haebara.status, MethodStatus::ran) << haebara.reason;
  // A tolerance is needed because normalising 3.0 by its total and normalising 0.3 by its own can
  // round differently.
  EXPECT_NEAR(haebara.slope, light.of(Method::haebara).slope, 1e-10);
  EXPECT_NEAR(haebara.intercept, light.of(Method::haebara).intercept, 1e-10);
  // Guards against a test that passes for nothing: with default settings the tenfold total must
  // move the slope visibly.
  EXPECT_GT(std::fabs(haebara.slope - asGiven.of(Method::haebara).slope), 1e-4)
      << "as given, the heavier scale counts more";

  qztest::MixedForms forms;
  forms.newCommon = input.newCommon.Items();
  forms.oldCommon = input.linkItems.Items();
  forms.oldScale = {input.oldThetas.points, input.oldThetas.weights};
  forms.newScale = {input.newThetas.points, input.newThetas.weights};
  const qz::MethodResult& meanMean = heavy.of(Method::meanMean);
  // Repeats the fit outside LinkForms from the same Mean/Mean start, so slope and criterion must
  // match exactly.
  const qz::MixedFitResult direct =
      qz::FitMixed(Method::haebara, qztest::ProblemOf(forms, qz::Direction::symmetric, true),
                   meanMean.slope, meanMean.intercept);
  EXPECT_EQ(haebara.slope, direct.slope);
  EXPECT_EQ(haebara.criterion, direct.criterion);
  EXPECT_EQ(heavy.of(Method::meanSigma).slope, asGiven.of(Method::meanSigma).slope)
      << "the moment methods read no weights";
}

}  // namespace
