/*
 * Checks the standard errors that the jackknife over common items gives to equated scores, by
 * comparing them with a plain recomputation. A fixture builds one linking input and the pair of
 * forms equated with it, so linking and equating see the same new items. The first test relinks
 * and equates once per left-out common item and takes the spread of each score over those runs.
 * The others cover links without error and the cases in which no standard error can be given.
 */
#include "link/equating/EquatingJackknife.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "EquatingFixtures.h"
#include "LinkFixtures.h"
#include "TestSupport.h"
#include "link/fit/Link.h"

namespace {

// A new form of 14 items, the eight common ones among them, and an old form of 12 items that
// holds the old-form estimates of the common items.
struct JackknifeForms {
  qz::LinkInput input;
  qz::EquatingForms forms;
};

// The filler items join the input before FormsOfInput reads it, so the equated new form holds them
// too. Seeds 3 and 8 give them different names (I3_0, I8_0), so no filler item of one form passes
// for a filler item of the other.
JackknifeForms Forms(const qz::LinkInput& linking) {
  JackknifeForms made;
  made.input = linking;
  for (const qz::Item& item : qztest::RealisticForm(6, 3)) made.input.newItems.push_back(item);
  std::vector<qz::Item> oldItems = qztest::RealisticForm(4, 8);
  oldItems.insert(oldItems.end(), linking.linkItems.begin(), linking.linkItems.end());
  // Only the settings of this link are filled in. The coefficients reach EquateForms as separate
  // arguments, so the forms can be built before any link is fitted.
  qz::LinkResult link;
  link.settings.quadraturePoints = 21;
  made.forms = qz::FormsOfInput(made.input, link, oldItems, "old.txt");
  return made;
}

TEST(EquatingJackknife, EqualsRelinkingAndEquatingWithEachCommonItemLeftOut) {
  const JackknifeForms made = Forms(qztest::NoisyInput());
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(made.input, settings);
  const qz::JackknifeResult jackknife = qz::Jackknife(made.input, settings, full, 1);
  qz::EquatingSettings equating;
  for (qz::Method method : {qz::Method::stockingLord, qz::Method::meanSigma}) {
    const qz::EquatingStandardErrors errors =
        qz::EquatingJackknife(made.forms, jackknife, method, equating);
    ASSERT_TRUE(errors.computed) << errors.reason;
    EXPECT_EQ(errors.used, 8);
    EXPECT_EQ(errors.failed, 0);
    // The plain way: leave item i out, link again, equate with that method's coefficients.
    std::vector<std::vector<double>> trueScores(15), observedScores(15);
    for (std::int32_t i = 0; i < 8; i++) {
      const qz::LinkResult replicate =
          qz::LinkForms(qz::WithoutCommonItems(made.input, {i}), settings);
      const qz::MethodResult& fit = replicate.of(method);
      ASSERT_EQ(fit.status, qz::MethodStatus::ran);
      // made.forms keeps all its items here; only slope and intercept change between replicates.
      // The spread therefore measures linking error alone, not the effect of a shorter form.
      const qz::EquatingOutcome outcome =
          qz::EquateForms(made.forms, method, fit.slope, fit.intercept, equating);
      ASSERT_TRUE(outcome.ok) << outcome.error;
      for (std::size_t x = 0; x < 15; x++) {
        trueScores[x].push_back(outcome.result.rows[x].trueScore);
        observedScores[x].push_back(outcome.result.rows[x].observedScore);
      }
    }
    ASSERT_EQ(errors.trueScore.size(), 15u);
    ASSERT_EQ(errors.observedScore.size(), 15u);
    for (std::size_t x = 0; x < 15; x++) {
      EXPECT_NEAR(errors.trueScore[x], qztest::PlainJackknifeSe(trueScores[x]), 1e-12) << x;
      EXPECT_NEAR(errors.observedScore[x], qztest::PlainJackknifeSe(observedScores[x]), 1e-12) << x;
    }
    // Noisy links move the middle scores: their errors are not zero.
    EXPECT_GT(errors.trueScore[7], 1e-4);
    // The top score always maps to n_old.
    EXPECT_EQ(errors.trueScore[14], 0.0);
  }
}

TEST(EquatingJackknife, ExactLinksCarryNoLinkingErrorIntoTheScores) {
  const JackknifeForms made = Forms(qztest::ExactInput());
  const qz::Settings settings;
  const qz::LinkResult full = qz::LinkForms(made.input, settings);
  const qz::JackknifeResult jackknife = qz::Jackknife(made.input, settings, full, 1);
  qz::EquatingSettings trueOnly;
  trueOnly.observedScore = false;
  const qz::EquatingStandardErrors errors =
      qz::EquatingJackknife(made.forms, jackknife, qz::Method::meanMean, trueOnly);
  ASSERT_TRUE(errors.computed) << errors.reason;
  EXPECT_TRUE(errors.observedScore.empty());
  // Leaving out an item of an exact link changes the coefficients by no more than rounding, hence
  // a small bound instead of a test for zero.
  for (double error : errors.trueScore) EXPECT_LT(error, 1e-9);
}

TEST(EquatingJackknife, SaysWhyThereAreNoStandardErrors) {
  qz::JackknifeResult unavailable;
  unavailable.reason = "fewer than 3 common items";
  const JackknifeForms made = Forms(qztest::NoisyInput());
  const qz::EquatingStandardErrors none =
      qz::EquatingJackknife(made.forms, unavailable, qz::Method::meanMean, {});
  EXPECT_FALSE(none.computed);
  EXPECT_EQ(none.reason, "fewer than 3 common items");

  // Replicates whose fit failed count as failed; one good replicate is too few.
  qz::JackknifeResult failing;
  failing.available = true;
  failing.replicates.resize(3);
  // Slot 2 has to be the one that meanMean reads, since that is the method asked for below. Of the
  // three replicates the first carries with A = 1 and B = 0, which gives used = 1 and failed = 2.
  failing.replicates[0].fits[2] = {qz::MethodStatus::ran, "", 1.0, 0.0};
  failing.replicates[1].fits[2] = {qz::MethodStatus::failed, "not finite", 0.0, 0.0};
  // The status alone does not make a replicate usable: this one ran, but equating needs A > 0, so
  // it counts as failed.
  failing.replicates[2].fits[2] = {qz::MethodStatus::ran, "", -1.0, 0.0};  // cannot carry
  const qz::EquatingStandardErrors few =
      qz::EquatingJackknife(made.forms, failing, qz::Method::meanMean, {});
  EXPECT_FALSE(few.computed);
  EXPECT_EQ(few.used, 1);
  EXPECT_EQ(few.failed, 2);
  EXPECT_NE(few.reason.find("only 1 replicates"), std::string::npos) << few.reason;
}

}  // namespace
