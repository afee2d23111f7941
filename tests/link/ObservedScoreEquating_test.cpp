/*
 * Checks the pooling of two weighted ability groups on one scale and the equating of
 * number-correct scores over such a pool. SyntheticPopulation is compared with points and weights
 * worked out by hand, and ObservedScoreEquate with a mixture of enumerated score distributions.
 * The last test chains the two, where equating a form to itself must return each score unchanged.
 */
#include "link/equating/ObservedScoreEquating.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "EquatingFixtures.h"

namespace {

constexpr double kIdentityTolerance = 1e-9;

// The weights need not sum to one; the tests pass totals such as 4 and 2 and expect the pooling to
// normalise them.
qz::PointSet Group(std::vector<double> points, std::vector<double> weights) {
  qz::PointSet group;
  group.points = std::move(points);
  group.weights = std::move(weights);
  return group;
}

TEST(SyntheticPopulation, CarriesTheNewGroupAndSharesTheWeights) {
  const qz::PointSet newGroup = Group({-1.0, 0.5}, {1.0, 3.0});
  const qz::PointSet oldGroup = Group({-0.2, 0.4, 1.1}, {0.2, 0.2, 0.6});
  const qz::PointSet population = qz::SyntheticPopulation(newGroup, oldGroup, 1.2, -0.3, 0.3);
  // New points are carried by slope and intercept, so -1.0 becomes -1.5 and 0.5 becomes 0.3; the
  // old points follow unchanged.
  const std::vector<double> points = {1.2 * -1.0 - 0.3, 1.2 * 0.5 - 0.3, -0.2, 0.4, 1.1};
  // Each group's weights are divided by their total, then multiplied by its share: 1.0 of 4.0 at
  // share 0.3 gives 0.075. All five sum to 1.
  const std::vector<double> weights = {0.3 * 0.25, 0.3 * 0.75, 0.7 * 0.2, 0.7 * 0.2, 0.7 * 0.6};
  ASSERT_EQ(population.points.size(), points.size());
  for (std::size_t k = 0; k < points.size(); k++) {
    EXPECT_NEAR(population.points[k], points[k], 1e-15) << k;
    EXPECT_NEAR(population.weights[k], weights[k], 1e-15) << k;
  }
}

TEST(SyntheticPopulation, AGroupWithoutShareContributesNothing) {
  const qz::PointSet newGroup = Group({-1.0, 0.5}, {0.0, 0.0});
  const qz::PointSet oldGroup = Group({0.4}, {2.0});
  // With share 0 the new group must be left out before normalising, since its weights total zero
  // and the division would be 0/0.
  const qz::PointSet population = qz::SyntheticPopulation(newGroup, oldGroup, 1.0, 0.0, 0.0);
  ASSERT_EQ(population.points.size(), 1u);
  EXPECT_EQ(population.weights[0], 1.0);
}

TEST(ObservedScoreEquate, DistributionsAreTheEnumeratedMixture) {
  const std::vector<qz::Item> newItems = qztest::RealisticForm(7, 1);
  const std::vector<qz::Item> oldItems = qztest::RealisticForm(9, 2);
  const qz::PointSet population = Group({-1.3, 0.1, 0.9}, {0.25, 0.5, 0.25});
  const qz::ObservedScoreConversion conversion =
      qz::ObservedScoreEquate(newItems, oldItems, population, 1.7);
  // Seven items give the scores 0 to 7, hence eight entries; the nine old items give ten.
  ASSERT_EQ(conversion.newDistribution.size(), 8u);
  ASSERT_EQ(conversion.oldDistribution.size(), 10u);
  ASSERT_EQ(conversion.equivalents.size(), 8u);
  std::vector<double> expectedNew(8, 0.0);
  std::vector<double> expectedOld(10, 0.0);
  for (std::size_t k = 0; k < 3; k++) {
    const auto f = qztest::EnumeratedDistribution(newItems, population.points[k], 1.7);
    const auto g = qztest::EnumeratedDistribution(oldItems, population.points[k], 1.7);
    // The conditional probability of each score is averaged over ability; as the weights sum to 1,
    // so does the mixture.
    for (std::size_t x = 0; x < f.size(); x++) expectedNew[x] += population.weights[k] * f[x];
    for (std::size_t y = 0; y < g.size(); y++) expectedOld[y] += population.weights[k] * g[y];
  }
  for (std::size_t x = 0; x < 8; x++)
    EXPECT_NEAR(conversion.newDistribution[x], expectedNew[x], 1e-12);
  for (std::size_t y = 0; y < 10; y++)
    EXPECT_NEAR(conversion.oldDistribution[y], expectedOld[y], 1e-12);
  // Equivalents increase and stay within [-0.5, n_old + 0.5].
  for (std::size_t x = 1; x < 8; x++) {
    EXPECT_GT(conversion.equivalents[x], conversion.equivalents[x - 1]);
  }
  EXPECT_GE(conversion.equivalents.front(), -0.5);
  // The old form has nine items, and a score x is spread over x - 0.5 to x + 0.5, so the top is
  // 9.5.
  EXPECT_LE(conversion.equivalents.back(), 9.5);
}

TEST(ObservedScoreEquate, AFormEquatedToItselfGivesTheIdentity) {
  const std::vector<qz::Item> items = qztest::RealisticForm(30, 5);
  const qz::PointSet group = Group({-2.0, -1.0, 0.0, 1.0, 2.0}, {0.05, 0.25, 0.4, 0.25, 0.05});
  // Each point enters twice at half its weight, such as 0.4 as 0.2 and 0.2, so the pool describes
  // the same population as the group.
  const qz::PointSet population = qz::SyntheticPopulation(group, group, 1.0, 0.0, 0.5);
  const qz::ObservedScoreConversion conversion =
      qz::ObservedScoreEquate(items, items, population, 1.7);
  for (std::size_t x = 0; x < conversion.equivalents.size(); x++) {
    EXPECT_NEAR(conversion.equivalents[x], static_cast<double>(x), kIdentityTolerance) << x;
  }
}

}  // namespace
