// Equating of forms that mix dichotomous, graded-response and partial-credit items: the summed-
// score recursion against an enumeration of every response pattern, true-score equating against
// a plain bisection of the expected-score curve, the identity on a form equated to itself, and
// the checks of polytomous items. The plain computations evaluate each model from its textbook
// formula in long double (MixedFixtures.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "MixedFixtures.h"
#include "link/equating/Equating.h"
#include "link/equating/EquatingChecks.h"
#include "link/equating/ScoreDistribution.h"
#include "link/equating/TrueScoreEquating.h"
#include "link/models/ItemCurves.h"
#include "link/models/ItemModels.h"

namespace {

// An absolute bound suits the score probabilities, which lie between 0 and 1.
constexpr double kEnumerationTolerance = 1e-12;
constexpr double kBisectionTolerance = 1e-9;
constexpr double kIdentityTolerance = 1e-9;

// A form of n items whose models cycle through 3PL, GRM, 2PL, GPCM, 1PL, PCM, the polytomous
// ones with 2 to 5 categories drawn from `seed`; GRM thresholds increasing, GPCM steps not
// necessarily.
std::vector<qz::Item> MixedForm(int n, std::uint32_t seed) {
  // Item i takes models[i % 6], so a form needs six items to contain each model. Odd positions are
  // the polytomous ones, which the tests below use when they pick link items.
  const qz::ItemModel models[] = {qz::ItemModel::threePL, qz::ItemModel::grm,
                                  qz::ItemModel::twoPL,   qz::ItemModel::gpcm,
                                  qz::ItemModel::onePL,   qz::ItemModel::pcm};
  // The generator's sequence is fixed by the standard but the distributions are not, so the
  // parameters may differ between standard libraries. The tests compute their expected values from
  // the items and do not store them.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> slope(0.6, 1.9), location(-1.6, 1.6), gap(0.3, 1.1);
  std::uniform_real_distribution<double> guess(0.05, 0.3);
  std::uniform_int_distribution<int> categories(2, 5);
  std::vector<qz::Item> items;
  for (int i = 0; i < n; ++i) {
    const qz::ItemModel model = models[i % 6];
    // A slope is drawn even for the models that then set it to 1. Every draw advances the shared
    // generator, so adding or moving one changes the items that follow.
    qz::Item item("I" + std::to_string(i), slope(rng), 0.0, 0.0, model);
    if (model == qz::ItemModel::onePL || model == qz::ItemModel::pcm) item.a = 1.0;
    if (!qz::IsPolytomousModel(model)) {
      item.b = location(rng);
      if (model == qz::ItemModel::threePL) item.c = guess(rng);
    } else {
      const int k = categories(rng);
      // The first step lies between -2.4 and 0.8, which leaves room for the later ones above it.
      double b = location(rng) - 0.8;
      // The loop starts at 1 because k categories need k - 1 steps.
      for (int j = 1; j < k; ++j) {
        item.steps.push_back(b);
        // A GRM threshold rises by 0.3 to 1.1 each time and so stays in order. A GPCM step moves
        // by -1.12 to 1.12 and may fall below the one before.
        b += model == qz::ItemModel::grm ? gap(rng) : location(rng) * 0.7;
      }
    }
    items.push_back(item);
  }
  return items;
}

// Adds category number times probability over the items. For a dichotomous item that is just the
// probability of a correct answer, so one loop covers all the models.
long double PlainExpectedScore(const std::vector<qz::Item>& items, long double theta, double D) {
  long double tau = 0.0L;
  for (const qz::Item& item : items) {
    const std::vector<long double> p = qztest::PlainCategories(item, theta, D);
    for (std::size_t j = 0; j < p.size(); ++j) tau += static_cast<long double>(j) * p[j];
  }
  return tau;
}

// theta with tau(theta) = score by 200 halvings of [-40, 40].
double BisectExpectedScore(const std::vector<qz::Item>& items, double score, double D) {
  long double lo = -40.0L;
  long double hi = 40.0L;
  // Halving a width of 80 two hundred times goes far below the resolution of long double, so the
  // loop needs no stopping test.
  for (int k = 0; k < 200; ++k) {
    const long double mid = 0.5L * (lo + hi);
    // The expected score rises with theta, so the root stays between lo and hi: the curve is below
    // the score at lo and not below it at hi.
    if (PlainExpectedScore(items, mid, D) < score) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return static_cast<double>(0.5L * (lo + hi));
}

struct FormCase {
  int nItems;
  std::uint32_t seed;
  double theta;
  double D;
};

class MixedScoreDistribution : public ::testing::TestWithParam<FormCase> {};

TEST_P(MixedScoreDistribution, EqualsEnumerationOfEveryResponsePattern) {
  const FormCase& given = GetParam();
  const std::vector<qz::Item> items = MixedForm(given.nItems, given.seed);
  const std::vector<double> f = qz::ScoreDistribution(items, given.theta, given.D);
  const std::vector<long double> expected =
      qztest::EnumeratedMixedDistribution(items, given.theta, given.D);
  // Both size checks come before the loop, which indexes the two vectors together. There is one
  // entry for each score from 0 to the top, hence the 1 added to the maximum.
  ASSERT_EQ(f.size(), expected.size());
  ASSERT_EQ(f.size(), static_cast<std::size_t>(qz::MaximumScore(items)) + 1);
  double total = 0.0;
  for (std::size_t x = 0; x < f.size(); ++x) {
    EXPECT_NEAR(f[x], static_cast<double>(expected[x]), kEnumerationTolerance) << "score " << x;
    total += f[x];
  }
  EXPECT_NEAR(total, 1.0, kEnumerationTolerance);
}

// The enumeration grows with the product of the category counts. Eight items hold four dichotomous
// ones and four with up to 5 categories, at most 2^4 * 5^4 = 10000 patterns; larger forms would
// soon become slow.
INSTANTIATE_TEST_SUITE_P(FormsUpToEightItems, MixedScoreDistribution,
                         ::testing::Values(FormCase{1, 11, 0.37, 1.7}, FormCase{2, 12, -1.15, 1.7},
                                           FormCase{4, 13, 2.385, 1.7}, FormCase{6, 14, -0.6, 1.0},
                                           FormCase{7, 15, 0.0, 1.702}, FormCase{8, 16, 1.45, 1.7},
                                           FormCase{8, 17, -3.2, 1.7}),
                         [](const ::testing::TestParamInfo<FormCase>& info) {
                           // Test names within a suite must be unique, and two cases have eight
                           // items; the index keeps them apart as 8Items_5 and 8Items_6.
                           return std::to_string(info.param.nItems) + "Items_" +
                                  std::to_string(info.index);
                         });

TEST(MixedScoreDistribution, StartsWithGivenCategoryCountsAndPolytomousFirst) {
  // A 5-category GPCM item first: its distribution is its own category probabilities.
  const qz::Item gpcm("P", 0.83, 0.0, 0.0, qz::ItemModel::gpcm, {0.4, -0.3, 1.2, 0.1});
  // With a single item no recursion step follows, so this checks how the distribution is started
  // from an item with more than two categories.
  const std::vector<double> f = qz::ScoreDistribution({gpcm}, 0.25, 1.7);
  const std::vector<long double> p = qztest::PlainCategories(gpcm, 0.25, 1.7);
  ASSERT_EQ(f.size(), 5u);
  for (std::size_t j = 0; j < p.size(); ++j) {
    EXPECT_NEAR(f[j], static_cast<double>(p[j]), kEnumerationTolerance) << j;
  }
}

TEST(MixedMarginalScoreDistribution, SumsToTheTotalWeight) {
  const std::vector<qz::Item> items = MixedForm(12, 21);
  const qz::PointSet population = qztest::SomePoints(9, 0.2, 5);
  // The population's weights need not sum to 1. The score distribution at each point does, so the
  // marginal one must sum to the total weight, and the tolerance is scaled by it.
  double weights = 0.0;
  for (const double w : population.weights) weights += w;
  double total = 0.0;
  for (const double p : qz::MarginalScoreDistribution(items, population, 1.7)) total += p;
  EXPECT_NEAR(total, weights, 1e-12 * weights);
}

TEST(MixedTrueScoreSlope, MatchesCentralDifferencesOfTheExpectedScoreCurve) {
  // With this step the truncation error is about 1e-10, and the rounding error of an expected
  // score near 20 divided by the step is of the same order. Both are well below the 1e-7 allowed.
  constexpr double kStep = 1e-5;
  // the second form holds a two-category GRM item, which takes the 2PL curve of its b1
  for (const std::vector<qz::Item>& items : {MixedForm(12, 31), qztest::TwelveMixedItems()}) {
    for (const double theta : {-2.4, -0.7, 0.0, 0.9, 2.385}) {
      const double difference = (qz::TestCharacteristic(theta + kStep, items, 1.7) -
                                 qz::TestCharacteristic(theta - kStep, items, 1.7)) /
                                (2.0 * kStep);
      EXPECT_NEAR(qz::TrueScoreSlope(items, theta, 1.7), difference, 1e-7) << theta;
    }
  }
}

TEST(MixedTrueScoreEquating, RootsAndEquivalentsMatchABisectionOfTheExpectedScoreCurve) {
  const std::vector<qz::Item> newItems = MixedForm(9, 41);
  const std::vector<qz::Item> oldItems = MixedForm(11, 42);
  // The sum of the guessing parameters is the lowest value the expected score approaches.
  // Polytomous items have c = 0 and add nothing to it.
  double chanceNew = 0.0, chanceOld = 0.0;
  for (const qz::Item& item : newItems) chanceNew += item.c;
  for (const qz::Item& item : oldItems) chanceOld += item.c;
  // The linear rule below divides by this value.
  ASSERT_GT(chanceNew, 0.0);
  const qz::TrueScoreConversion conversion = qz::TrueScoreEquate(newItems, oldItems, 1.7);
  ASSERT_TRUE(conversion.found);
  const std::int32_t top = qz::MaximumScore(newItems);
  // A top score above the number of items shows that the polytomous items count for more than one
  // point each.
  ASSERT_GT(top, static_cast<std::int32_t>(newItems.size()));
  ASSERT_EQ(conversion.rows.size(), static_cast<std::size_t>(top) + 1);
  std::int32_t roots = 0;
  for (const qz::TrueScoreRow& row : conversion.rows) {
    const double x = row.score;
    // The top score is handled first because the expected score approaches it but does not reach
    // it at a finite theta, so there is no root to compare.
    if (row.score == top) {
      EXPECT_EQ(row.rule, qz::TrueScoreRule::perfect);
      EXPECT_EQ(row.equivalent, qz::MaximumScore(oldItems));
    } else if (x <= chanceNew) {
      EXPECT_EQ(row.rule, qz::TrueScoreRule::chanceLinear) << x;
      // Two of the nine new items are 3PL, each with c of at most 0.3, so chanceNew is at most
      // about 0.6 and score 0 is the one score that comes here. Its equivalent is 0.
      EXPECT_NEAR(row.equivalent, x * chanceOld / chanceNew, 1e-15) << x;
    } else {
      // An assertion and not an expectation, because the theta read below is present for a row
      // solved by a root.
      ASSERT_EQ(row.rule, qz::TrueScoreRule::root) << x;
      const double theta = BisectExpectedScore(newItems, x, 1.7);
      EXPECT_NEAR(*row.theta, theta, kBisectionTolerance) << x;
      // The equivalent is the old form's expected score at the bisected theta, so an error in
      // either half of the conversion shows.
      EXPECT_NEAR(row.equivalent, static_cast<double>(PlainExpectedScore(oldItems, theta, 1.7)),
                  kBisectionTolerance)
          << x;
      roots++;
    }
  }
  // Guards against a loop that compares almost nothing. Score 0 and the top are not roots, so more
  // than ten roots need a top score of at least 12.
  EXPECT_GT(roots, 10);
}

TEST(MixedEquating, AFormEquatedToItselfGivesTheIdentityByBothMethods) {
  qz::EquatingForms forms;
  forms.newItems = MixedForm(10, 51);
  // no guessing: the true-score rule then covers every score but 0 and the top
  for (qz::Item& item : forms.newItems) item.c = 0.0;
  forms.oldItems = forms.newItems;
  // Positions 1, 3 and 5 are the GRM, GPCM and PCM items, so this link consists of polytomous
  // items alone.
  forms.linkItems = {forms.oldItems[1], forms.oldItems[3], forms.oldItems[5]};
  forms.newGroup = qztest::SomePoints(15, 0.0, 61);
  forms.oldGroup = forms.newGroup;
  const qz::EquatingOutcome outcome =
      qz::EquateForms(forms, qz::Method::stockingLord, 1.0, 0.0, qz::EquatingSettings{});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  const std::size_t scores = static_cast<std::size_t>(qz::MaximumScore(forms.newItems)) + 1;
  ASSERT_EQ(outcome.result.rows.size(), scores);
  ASSERT_EQ(outcome.result.oldDistribution.size(), scores);
  for (const qz::EquatingRow& row : outcome.result.rows) {
    EXPECT_NEAR(row.trueScore, row.score, kIdentityTolerance) << row.score;
    EXPECT_NEAR(row.observedScore, row.score, kIdentityTolerance) << row.score;
    EXPECT_EQ(row.trueScoreRounded, row.score);
    EXPECT_EQ(row.observedScoreRounded, row.score);
  }
}

TEST(MixedEquating, ExactlyRelatedFormsCarriedByTheirCoefficientsGiveTheIdentity) {
  // The new form is the old one expressed on theta_new = (theta_old - B) / A.
  constexpr double A = 1.13;
  constexpr double B = -0.27;
  qz::EquatingForms forms;
  forms.oldItems = MixedForm(9, 71);
  forms.newItems = forms.oldItems;
  for (qz::Item& item : forms.newItems) {
    // This undoes the carrying, so that a * (theta - b) is the same on both scales. For b = 0.4
    // the new value is (0.4 + 0.27) / 1.13 = 0.593, and 1.13 * 0.593 - 0.27 leads back to 0.4.
    item.a *= A;
    item.b = (item.b - B) / A;
    for (double& step : item.steps) step = (step - B) / A;
  }
  forms.linkItems = {forms.oldItems[0], forms.oldItems[1], forms.oldItems[3]};
  forms.newGroup = qztest::SomePoints(11, 0.0, 72);
  forms.oldGroup = qztest::SomePoints(13, 0.4, 73);
  qz::EquatingSettings settings;
  // The true-score conversion works from the item curves and D alone, so the two different groups
  // above do not affect the rows compared here.
  settings.observedScore = false;
  const qz::EquatingOutcome outcome = qz::EquateForms(forms, qz::Method::haebara, A, B, settings);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  for (const qz::EquatingRow& row : outcome.result.rows) {
    EXPECT_NEAR(row.trueScore, row.score, kIdentityTolerance) << row.score;
  }
}

struct StepFaultCase {
  qz::Item item;
  const char* fault;  // a part of the message; empty: the item passes
};

TEST(CheckEquatingItems, PolytomousItemsNeedFiniteStepsAndOrderedThresholds) {
  const double inf = std::numeric_limits<double>::infinity();
  // Equal thresholds count as out of order for GRM, while falling steps are accepted for GPCM. One
  // step is enough for a polytomous item and none is not.
  const StepFaultCase cases[] = {
      {{"G", 1.2, 0.0, 0.0, qz::ItemModel::grm, {-0.5, 0.3, 1.1}}, ""},
      {{"P", 0.8, 0.0, 0.0, qz::ItemModel::gpcm, {0.9, -0.4, 0.2}}, ""},
      {{"R", 1.0, 0.0, 0.0, qz::ItemModel::pcm, {0.1}}, ""},
      {{"G", 1.2, 0.0, 0.0, qz::ItemModel::grm, {-0.5, 0.3, 0.3}}, "out of order"},
      {{"G", 1.2, 0.0, 0.0, qz::ItemModel::grm, {0.6, -0.2}}, "out of order"},
      {{"P", 0.8, 0.0, 0.0, qz::ItemModel::gpcm, {0.2, inf}}, "not a finite number"},
      {{"G", 1.2, 0.0, 0.0, qz::ItemModel::grm, {}}, "no step parameters"},
      {{"P", -0.8, 0.0, 0.0, qz::ItemModel::gpcm, {0.2, 0.5}}, "needs a > 0"},
  };
  for (const StepFaultCase& given : cases) {
    const std::string error = qz::CheckEquatingItems({given.item}, "old form");
    if (std::string(given.fault).empty()) {
      EXPECT_EQ(error, "") << given.item.name;
    } else {
      EXPECT_NE(error.find(given.fault), std::string::npos) << error;
      // The form's label given to the check has to appear in the message together with the item's
      // name, so that a user can find the item.
      EXPECT_NE(error.find("item " + given.item.name + " of the old form"), std::string::npos);
    }
  }
}

TEST(CheckLinkItems, WarnsWhenAPolytomousLinkItemHasOtherSteps) {
  const std::vector<qz::Item> oldForm = {{"G1", 1.2, 0.0, 0.0, qz::ItemModel::grm, {-0.5, 0.3}},
                                         {"D1", 0.9, 0.3, 0.15}};
  // An exact copy gives no warning, which shows that the warnings below come from the changes made
  // to the item.
  EXPECT_TRUE(qz::CheckLinkItems({oldForm[0]}, oldForm).warnings.empty());
  qz::Item moved = oldForm[0];
  // A single step moves by 0.05, so a check that looked at a alone or at the number of steps would
  // miss it.
  moved.steps[1] = 0.35;
  const qz::LinkItemCheck check = qz::CheckLinkItems({moved}, oldForm);
  ASSERT_EQ(check.warnings.size(), 1u);
  EXPECT_EQ(check.warnings[0],
            "link item G1 has other parameters in the old form (a, steps = 1.2, -0.5, 0.3) than "
            "among the link items (1.2, -0.5, 0.35)");
  qz::Item otherModel = oldForm[0];
  // The numbers stay equal and only the model differs; the same steps describe other curves under
  // GPCM, so this must warn as well.
  otherModel.model = qz::ItemModel::gpcm;
  EXPECT_EQ(qz::CheckLinkItems({otherModel}, oldForm).warnings.size(), 1u);
}

}  // namespace
