// Moments of item parameter tables and the slot rules of CalculateScalings: the moment stage fills
// slots 2 (Mean/Mean) and 3 (Mean/Sigma); slots 0 (Stocking-Lord) and 1 (Haebara) are fitted only
// when the ability distributions they need are present, and hold 0.0 otherwise.
#include "linking/irtscale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

// An item parameter table laid out as the reader lays it out: one block of 3n doubles, a at the
// block's start, b at offset n, c at offset 2n.
class Table {
 public:
  Table(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c)
      : n_(static_cast<std::int32_t>(a.size())), block_(3 * a.size() + 1) {
    // One spare element at the end keeps data() valid for an empty table.
    for (size_t i = 0; i < a.size(); ++i) {
      block_[i] = a[i];
      block_[a.size() + i] = b[i];
      block_[2 * a.size() + i] = c[i];
    }
    cols[0] = block_.data();
    cols[1] = block_.data() + a.size();
    cols[2] = block_.data() + 2 * a.size();
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  std::int32_t n() const { return n_; }

  ItemParamTable cols;

 private:
  std::int32_t n_;
  std::vector<double> block_;
};

// An ability distribution: points, optionally weights, or absent (null points pointer).
class Distribution {
 public:
  // Absent: the points pointer is null, and the count is deliberately nonsense, since users must
  // test the pointer, never the count.
  Distribution() : n_(12345) {
    cols[0] = nullptr;
    cols[1] = nullptr;
  }
  Distribution(const std::vector<double>& points, const std::vector<double>& weights)
      : n_(static_cast<std::int32_t>(points.size())), block_(points) {
    block_.insert(block_.end(), weights.begin(), weights.end());
    cols[0] = block_.data();
    cols[1] = weights.empty() ? nullptr : block_.data() + points.size();
  }
  Distribution(const Distribution&) = delete;
  Distribution& operator=(const Distribution&) = delete;
  std::int32_t n() const { return n_; }

  ThetaDistribution cols;

 private:
  std::int32_t n_;
  std::vector<double> block_;
};

// The worked example of three common items. New form: a = 1.0, 1.2, 0.8; b = -0.5, 0.5, 1.5.
// Old form: a = 0.5, 0.6, 0.4; b = -2.0, 1.0, 4.0. The c columns are this test's own choice.
// The b columns are exact in binary, and so are their sums, means, deviations and squares: the b
// moments below are bit-exact. The a and c columns are decimals with rounding errors of a few ulps.
const std::vector<double> kNewA = {1.0, 1.2, 0.8}, kNewB = {-0.5, 0.5, 1.5},
                          kNewC = {0.2, 0.1, 0.3};
const std::vector<double> kOldA = {0.5, 0.6, 0.4}, kOldB = {-2.0, 1.0, 4.0},
                          kOldC = {0.15, 0.25, 0.2};

// Tolerance for moments of three decimal values near 1: a handful of roundings of size eps.
constexpr double kMomentTol = 16 * kEps;

TEST(ItemParamMoments, WorkedExampleWithTheNm1Divisor) {
  const Table t(kNewA, kNewB, kNewC);
  double means[3] = {99, 99, 99}, sd[3] = {99, 99, 99};
  ItemParamMoments(3, 1, t.cols, means, sd);
  EXPECT_NEAR(means[0], 1.0, kMomentTol);
  EXPECT_EQ(means[1], 0.5);
  EXPECT_NEAR(means[2], 0.2, kMomentTol);
  // a deviations 0, 0.2, -0.2: variance 0.08 / 2 = 0.04; c deviations 0, -0.1, 0.1: likewise.
  EXPECT_NEAR(sd[0], 0.2, kMomentTol);
  EXPECT_EQ(sd[1], 1.0);  // deviations -1, 0, 1: 2 / 2
  EXPECT_NEAR(sd[2], 0.1, kMomentTol);

  const Table o(kOldA, kOldB, kOldC);
  ItemParamMoments(3, 1, o.cols, means, sd);
  EXPECT_NEAR(means[0], 0.5, kMomentTol);
  EXPECT_EQ(means[1], 1.0);
  EXPECT_NEAR(means[2], 0.2, kMomentTol);
  EXPECT_NEAR(sd[0], 0.1, kMomentTol);
  EXPECT_EQ(sd[1], 3.0);  // deviations -3, 0, 3: 18 / 2 = 9
  EXPECT_NEAR(sd[2], 0.05, kMomentTol);
}

TEST(ItemParamMoments, WorkedExampleWithTheNDivisorKeepsTheMeans) {
  const Table t(kNewA, kNewB, kNewC);
  double means[3] = {99, 99, 99}, sd[3] = {99, 99, 99};
  ItemParamMoments(3, 0, t.cols, means, sd);
  // The mean divides by n whatever the divisor flag says.
  EXPECT_NEAR(means[0], 1.0, kMomentTol);
  EXPECT_EQ(means[1], 0.5);
  EXPECT_NEAR(means[2], 0.2, kMomentTol);
  EXPECT_NEAR(sd[0], std::sqrt(0.08 / 3), kMomentTol);
  EXPECT_EQ(sd[1], std::sqrt(2.0 / 3.0));  // one correctly rounded division, one square root
  EXPECT_NEAR(sd[2], std::sqrt(0.02 / 3), kMomentTol);

  const Table o(kOldA, kOldB, kOldC);
  ItemParamMoments(3, 0, o.cols, means, sd);
  EXPECT_EQ(means[1], 1.0);
  EXPECT_EQ(sd[1], std::sqrt(6.0));  // 18 / 3
  EXPECT_NEAR(sd[0], std::sqrt(0.02 / 3), kMomentTol);
}

TEST(ItemParamMoments, DeviationsAreTakenFromTheMeanInASecondPass) {
  // Values with a large common offset: two passes give the deviations -1, 0, 1 exactly (all the
  // values, sums and means are integers below 2^53). A one-pass formula (sum of squares minus n
  // times the squared mean) loses everything to cancellation at this magnitude.
  const double big = 1.0e9;
  const Table t({big + 1, big + 2, big + 3}, {-big - 4, -big - 2, -big}, {7.0, 7.0, 7.0});
  double means[3], sd[3];
  ItemParamMoments(3, 1, t.cols, means, sd);
  EXPECT_EQ(means[0], big + 2);
  EXPECT_EQ(means[1], -big - 2);
  EXPECT_EQ(sd[0], 1.0);  // 2 / 2
  EXPECT_EQ(sd[1], 2.0);  // 8 / 2
  EXPECT_EQ(sd[2], 0.0);
  ItemParamMoments(3, 0, t.cols, means, sd);
  EXPECT_EQ(sd[0], std::sqrt(2.0 / 3.0));
  EXPECT_EQ(sd[1], std::sqrt(8.0 / 3.0));
}

TEST(ItemParamMoments, OneItemGivesNotANumberWithTheNm1DivisorAndZeroWithN) {
  const Table t({1.385}, {-0.72}, {0.19});
  double means[3], sd[3];
  ItemParamMoments(1, 1, t.cols, means, sd);
  // A sum of one value divided by 1 is the value itself.
  EXPECT_EQ(means[0], 1.385);
  EXPECT_EQ(means[1], -0.72);
  EXPECT_EQ(means[2], 0.19);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(sd[i])) << "column " << i;  // 0 / 0

  ItemParamMoments(1, 0, t.cols, means, sd);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sd[i], 0.0) << "column " << i;  // 0 / 1
    EXPECT_FALSE(std::signbit(sd[i])) << "column " << i;
  }
}

TEST(ItemParamMoments, NoItemsGiveNotANumberMeansAndNegativeZeroWithTheNm1Divisor) {
  const Table t({}, {}, {});
  double means[3] = {1, 1, 1}, sd[3] = {1, 1, 1};
  ItemParamMoments(0, 1, t.cols, means, sd);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isnan(means[i])) << "column " << i;  // 0 / 0
    // The sum of no squares is +0, divided by n - 1 = -1: -0, whose square root is -0.
    EXPECT_EQ(sd[i], 0.0) << "column " << i;
    EXPECT_TRUE(std::signbit(sd[i])) << "column " << i;
  }
  ItemParamMoments(0, 0, t.cols, means, sd);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isnan(means[i])) << "column " << i;
    EXPECT_TRUE(std::isnan(sd[i])) << "column " << i;  // 0 / 0
  }
}

// Slots 0 and 1 are filled with a sentinel first, so a slot that is not written shows.
constexpr double kSentinel = 77.0;

void FillSentinel(double slopes[4], double intercepts[4]) {
  for (int k = 0; k < 4; ++k) slopes[k] = intercepts[k] = kSentinel;
}

// The worked example with each divisor of the standard deviations: the coefficients are the same,
// only the roundings of Mean/Sigma differ.
struct WorkedExampleDivisor {
  const char* what;
  std::int32_t useNm1;
  double meanSigmaTolerance;
};
const WorkedExampleDivisor kWorkedExampleDivisors[] = {
    // Mean/Sigma: A = 3 / 1 = 3, B = 1.0 - 3 * 0.5 = -0.5, all exact.
    {"n - 1 divisor", 1, 0.0},
    // sqrt(6) / sqrt(2/3): 3 up to the roundings of two roots and a quotient.
    {"n divisor", 0, 8 * kEps * 3},
};

TEST(CalculateScalings, WorkedExampleWithoutDistributionsWithEitherDivisor) {
  const Table nw(kNewA, kNewB, kNewC), od(kOldA, kOldB, kOldC);
  const Distribution none1, none2;
  for (const WorkedExampleDivisor& divisor : kWorkedExampleDivisors) {
    SCOPED_TRACE(divisor.what);
    double slopes[4], intercepts[4];
    FillSentinel(slopes, intercepts);
    ASSERT_EQ(CalculateScalings(3, none1.n(), none2.n(), nw.cols, od.cols, none1.cols, none2.cols,
                                divisor.useNm1, slopes, intercepts),
              0);
    // No distribution: neither characteristic-curve method runs.
    EXPECT_EQ(slopes[kSlotStockingLord], 0.0);
    EXPECT_EQ(intercepts[kSlotStockingLord], 0.0);
    EXPECT_EQ(slopes[kSlotHaebara], 0.0);
    EXPECT_EQ(intercepts[kSlotHaebara], 0.0);
    // Mean/Mean: A = 1.0 / 0.5 = 2, B = 1.0 - 2 * 0.5 = 0; the a means carry a few ulps.
    EXPECT_NEAR(slopes[kSlotMeanMean], 2.0, 4 * kMomentTol);
    EXPECT_NEAR(intercepts[kSlotMeanMean], 0.0, 4 * kMomentTol);
    EXPECT_NEAR(slopes[kSlotMeanSigma], 3.0, divisor.meanSigmaTolerance);
    EXPECT_NEAR(intercepts[kSlotMeanSigma], -0.5, divisor.meanSigmaTolerance);
  }
}

TEST(CalculateScalings, OneCommonItemGivesNotANumberMeanSigmaAndStillSucceeds) {
  const Table nw({1.2}, {-0.8}, {0.2}), od({1.1}, {-0.55}, {0.19});
  const Distribution none1, none2;
  for (std::int32_t useNm1 : {0, 1}) {
    SCOPED_TRACE(useNm1 ? "n - 1 divisor" : "n divisor");
    double slopes[4], intercepts[4];
    FillSentinel(slopes, intercepts);
    ASSERT_EQ(CalculateScalings(1, none1.n(), none2.n(), nw.cols, od.cols, none1.cols, none2.cols,
                                useNm1, slopes, intercepts),
              0);
    // Mean/Mean stays finite: A = 1.2 / 1.1, B = -0.55 - A * (-0.8), one rounding each.
    const double a = 1.2 / 1.1;
    EXPECT_EQ(slopes[kSlotMeanMean], a);
    EXPECT_EQ(intercepts[kSlotMeanMean], -0.55 - a * -0.8);
    // Mean/Sigma: 0 / 0 with the n divisor, NaN / NaN with n - 1.
    EXPECT_TRUE(std::isnan(slopes[kSlotMeanSigma]));
    EXPECT_TRUE(std::isnan(intercepts[kSlotMeanSigma]));
    EXPECT_EQ(slopes[kSlotStockingLord], 0.0);
    EXPECT_EQ(slopes[kSlotHaebara], 0.0);
  }
}

TEST(CalculateScalings, EqualNewDifficultiesGiveAnInfiniteMeanSigmaSlope) {
  // New b all 0.5 (sd 0), old b -1, 1 (sd 1 with n): A = 1 / 0 = inf, B = 0 - inf * 0.5 = -inf.
  // Old mean of a 0.75, new 1.5: Mean/Mean A = 2, B = 0 - 2 * 0.5 = -1 (exact).
  const Table nw({1.0, 2.0}, {0.5, 0.5}, {0.2, 0.2}), od({0.5, 1.0}, {-1.0, 1.0}, {0.1, 0.3});
  const Distribution none1, none2;
  double slopes[4], intercepts[4];
  FillSentinel(slopes, intercepts);
  ASSERT_EQ(CalculateScalings(2, none1.n(), none2.n(), nw.cols, od.cols, none1.cols, none2.cols, 0,
                              slopes, intercepts),
            0);
  EXPECT_EQ(slopes[kSlotMeanMean], 2.0);
  EXPECT_EQ(intercepts[kSlotMeanMean], -1.0);
  EXPECT_EQ(slopes[kSlotMeanSigma], std::numeric_limits<double>::infinity());
  EXPECT_EQ(intercepts[kSlotMeanSigma], -std::numeric_limits<double>::infinity());
}

// Slot rules. The common items are exactly related by A0 and B0 (a_old = a_new / A0,
// b_old = A0 * b_new + B0, c_old = c_new), so Mean/Mean and Mean/Sigma give (A0, B0) up to
// rounding, both criteria vanish there, and every fit that runs, starting from Mean/Mean, must
// stay at (A0, B0) to within the minimiser's tolerances.
constexpr double kA0 = 1.25, kB0 = -0.4;
constexpr double kFitTol = 1e-6;

// Distributions of the slot cases: five points (-2 .. 2) or four (-1.5 .. 1.5), with or without
// weights.
enum class Dist { kAbsent, kPoints5, kWeighted5, kPoints4, kWeighted4 };
enum class Slot { kZero, kFitted, kUntouched };

struct SlotCase {
  const char* label;
  Dist newDist, oldDist;
  int status;
  Slot stockingLord, haebara;
};

const SlotCase kSlotCases[] = {
    {"no distribution", Dist::kAbsent, Dist::kAbsent, 0, Slot::kZero, Slot::kZero},
    {"only a weighted new distribution", Dist::kWeighted5, Dist::kAbsent, 0, Slot::kZero,
     Slot::kZero},
    {"only an unweighted new distribution", Dist::kPoints5, Dist::kAbsent, 0, Slot::kZero,
     Slot::kZero},
    {"only a weighted old distribution", Dist::kAbsent, Dist::kWeighted5, 0, Slot::kFitted,
     Slot::kZero},
    {"only an unweighted old distribution", Dist::kAbsent, Dist::kPoints5, 0, Slot::kFitted,
     Slot::kZero},
    {"both weighted, equal counts", Dist::kWeighted5, Dist::kWeighted5, 0, Slot::kFitted,
     Slot::kFitted},
    {"both unweighted", Dist::kPoints5, Dist::kPoints5, 0, Slot::kFitted, Slot::kFitted},
    // Different counts are fine when either lacks weights: both are binned onto the grid.
    {"weighted new, unweighted old of another count", Dist::kWeighted5, Dist::kPoints4, 0,
     Slot::kFitted, Slot::kFitted},
    {"unweighted new, weighted old of another count", Dist::kPoints5, Dist::kWeighted4, 0,
     Slot::kFitted, Slot::kFitted},
    // Both weighted with different counts: Stocking-Lord is fitted, then the stage fails and the
    // Haebara slot is left as it was.
    {"both weighted, different counts", Dist::kWeighted5, Dist::kWeighted4, -1, Slot::kFitted,
     Slot::kUntouched},
};

std::unique_ptr<Distribution> MakeDistribution(Dist kind, const std::vector<double>& weights5) {
  const std::vector<double> points5 = {-2.0, -1.0, 0.0, 1.0, 2.0};
  const std::vector<double> points4 = {-1.5, -0.5, 0.5, 1.5}, weights4 = {0.2, 0.3, 0.3, 0.2};
  switch (kind) {
    case Dist::kPoints5:
      return std::make_unique<Distribution>(points5, std::vector<double>());
    case Dist::kWeighted5:
      return std::make_unique<Distribution>(points5, weights5);
    case Dist::kPoints4:
      return std::make_unique<Distribution>(points4, std::vector<double>());
    case Dist::kWeighted4:
      return std::make_unique<Distribution>(points4, weights4);
    case Dist::kAbsent:
      break;
  }
  return std::make_unique<Distribution>();
}

TEST(CalculateScalings, SlotsFollowTheDistributionsPresent) {
  const std::vector<double> aNew = {1.0, 1.5, 0.75, 1.2}, bNew = {-1.0, 0.2, 1.4, -0.3},
                            cNew = {0.2, 0.15, 0.25, 0.1};
  std::vector<double> aOld, bOld;
  for (double a : aNew) aOld.push_back(a / kA0);
  for (double b : bNew) bOld.push_back(kA0 * b + kB0);
  const Table nw(aNew, bNew, cNew), od(aOld, bOld, cNew);

  for (const SlotCase& c : kSlotCases) {
    SCOPED_TRACE(c.label);
    const auto newD = MakeDistribution(c.newDist, {0.1, 0.2, 0.4, 0.2, 0.1});
    const auto oldD = MakeDistribution(c.oldDist, {0.15, 0.2, 0.3, 0.2, 0.15});

    double slopes[4], intercepts[4];
    FillSentinel(slopes, intercepts);
    const std::int16_t status = CalculateScalings(4, newD->n(), oldD->n(), nw.cols, od.cols,
                                                  newD->cols, oldD->cols, 1, slopes, intercepts);
    EXPECT_EQ(status, c.status);

    // The moment stage runs first, whatever happens later.
    EXPECT_NEAR(slopes[kSlotMeanMean], kA0, 1e-12);
    EXPECT_NEAR(intercepts[kSlotMeanMean], kB0, 1e-12);
    EXPECT_NEAR(slopes[kSlotMeanSigma], kA0, 1e-12);
    EXPECT_NEAR(intercepts[kSlotMeanSigma], kB0, 1e-12);

    const Slot rules[2] = {c.stockingLord, c.haebara};
    for (int k : {kSlotStockingLord, kSlotHaebara}) {
      SCOPED_TRACE(k == kSlotStockingLord ? "Stocking-Lord slot" : "Haebara slot");
      switch (rules[k]) {
        case Slot::kZero:
          EXPECT_EQ(slopes[k], 0.0);
          EXPECT_EQ(intercepts[k], 0.0);
          break;
        case Slot::kFitted:
          EXPECT_NEAR(slopes[k], kA0, kFitTol);
          EXPECT_NEAR(intercepts[k], kB0, kFitTol);
          break;
        case Slot::kUntouched:
          EXPECT_EQ(slopes[k], kSentinel);
          EXPECT_EQ(intercepts[k], kSentinel);
          break;
      }
    }
  }
}

}  // namespace
