/*
 * Compares the score distributions of qz with ones the fixtures obtain by enumerating response
 * patterns. A parameterized suite builds a form from a size and a seed and checks the distribution
 * at one theta, score by score. The marginal distribution is then checked against the same
 * enumeration, summed over a small weighted population. Both comparisons share one tolerance and
 * assert equal lengths before they index.
 */
#include "link/equating/ScoreDistribution.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "EquatingFixtures.h"

namespace {

// The bound is absolute, not relative: a probability far below 1e-12 is only shown to be close to
// zero, not to have correct digits.
constexpr double kEnumerationTolerance = 1e-12;

struct DistributionCase {
  int nItems;
  // Goes to RealisticForm together with nItems, so the three cases of twelve items each ask for a
  // form with another seed.
  int seed;
  double theta;
  double D;
};

class ScoreDistributionCases : public ::testing::TestWithParam<DistributionCase> {};

TEST_P(ScoreDistributionCases, EqualsEnumerationOfEveryResponsePattern) {
  const DistributionCase& given = GetParam();
  const std::vector<qz::Item> items = qztest::RealisticForm(given.nItems, given.seed);
  const std::vector<double> f = qz::ScoreDistribution(items, given.theta, given.D);
  const std::vector<double> expected = qztest::EnumeratedDistribution(items, given.theta, given.D);
  ASSERT_EQ(f.size(), expected.size());
  for (std::size_t x = 0; x < f.size(); x++) {
    EXPECT_NEAR(f[x], expected[x], kEnumerationTolerance) << "score " << x;
  }
}

INSTANTIATE_TEST_SUITE_P(
    FormsUpToTwelveItems, ScoreDistributionCases,
    ::testing::Values(DistributionCase{1, 0, 0.37, 1.7}, DistributionCase{2, 1, -1.15, 1.7},
                      DistributionCase{5, 2, 2.385, 1.7}, DistributionCase{8, 3, -2.9, 1.0},
                      DistributionCase{12, 4, 0.0, 1.7}, DistributionCase{12, 5, 1.6, 1.702},
                      DistributionCase{12, 6, -4.5, 1.7}),
    [](const ::testing::TestParamInfo<DistributionCase>& info) {
      // GoogleTest needs a unique name for each case. Three cases have twelve items, so the size
      // alone would clash; the index makes them 12Items_4, 12Items_5 and 12Items_6.
      return std::to_string(info.param.nItems) + "Items_" + std::to_string(info.index);
    });

// With no items the only possible score is 0, so the result has one entry, not none, and it is
// exactly 1.
TEST(ScoreDistribution, NoItemsGiveScoreZeroForCertain) {
  const std::vector<double> f = qz::ScoreDistribution({}, 0.5, 1.7);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], 1.0);
}

TEST(MarginalScoreDistribution, IsTheWeightedSumOfEnumeratedDistributions) {
  const std::vector<qz::Item> items = qztest::RealisticForm(9, 7);
  qz::PointSet population;
  population.points = {-2.2, -0.7, 0.3, 1.45};
  // The weights sum to 1, so the weighted sum of distributions is itself a distribution.
  population.weights = {0.1, 0.35, 0.4, 0.15};
  const std::vector<double> marginal = qz::MarginalScoreDistribution(items, population, 1.7);
  // Scores run from 0 to the number of items, so nine items need ten entries.
  std::vector<double> expected(items.size() + 1, 0.0);
  for (std::size_t k = 0; k < population.points.size(); k++) {
    const std::vector<double> f = qztest::EnumeratedDistribution(items, population.points[k], 1.7);
    for (std::size_t x = 0; x < f.size(); x++) expected[x] += population.weights[k] * f[x];
  }
  ASSERT_EQ(marginal.size(), expected.size());
  for (std::size_t x = 0; x < marginal.size(); x++) {
    EXPECT_NEAR(marginal[x], expected[x], kEnumerationTolerance) << "score " << x;
  }
}

}  // namespace
