// The engine adapter: LinkForms against CalculateScalings bit for bit on generated inputs (built
// directly and read through the classic reader), the default quadrature where the classic rules do
// not run a method, D and every direction against plain loops and a generic minimiser, failed fits
// that leave the others, the points reported, and runs on several threads at once.
#include "link/fit/Link.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Numeric/IRT_scaling/StockingLoss.h"
#include "Numeric/IRT_scaling/symetricInt.h"
#include "Numeric/num_recipes/nrutil.h"
#include "TestSupport.h"
#include "linking/ReadIRTScaleData.h"
#include "linking/irtscale.h"

namespace {

using qz::AbilitySection;
using qz::Direction;
using qz::Item;
using qz::ItemList;
using qz::LinkForms;
using qz::LinkInput;
using qz::LinkResult;
using qz::Method;
using qz::MethodResult;
using qz::MethodStatus;
using qz::PointSet;
using qz::PointSource;
using qz::Settings;

// The reference points into r, so r must outlive it. Callers that pass a temporary result copy the
// method's entry into a value.
const MethodResult& Of(const LinkResult& r, Method m) { return r.of(m); }

// --- generated inputs ------------------------------------------------------------------------

enum class Kind { absent, unweighted, weighted };

// The kinds are kept beside the text because the tests work out from them which methods the
// classic rules run.
struct Generated {
  std::string text;  // the input file
  Kind newKind, oldKind;
};

// Six decimals are what the reader will see, so a generated value reaches both computations
// already rounded. The numbers generated here are small and fit the buffer with room to spare.
std::string Number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  return buffer;
}

// An absent section returns before anything is drawn and leaves out its header too, so the reader
// finds no section at all. Otherwise each line draws its point first and, for a weighted section,
// its weight next. The points are normal with standard deviation 1 around shift.
std::string SectionText(const char* header, Kind kind, std::size_t count, std::mt19937& random,
                        double shift) {
  if (kind == Kind::absent) return "";
  std::normal_distribution<double> point(shift, 1.0);
  std::uniform_real_distribution<double> weight(0.01, 1.0);
  std::string text = std::string(header) + "\n";
  for (std::size_t k = 0; k < count; ++k) {
    text += Number(point(random));
    if (kind == Kind::weighted) text += " " + Number(weight(random));
    text += "\n";
  }
  return text;
}

// A random pair of forms with a random layout of ability sections; old items are the new ones
// carried by a random transformation plus noise, some new items are not linked.
Generated Generate(unsigned seed) {
  // All draws come from one generator, so a seed stands for a whole input. Adding, removing or
  // moving a draw changes everything drawn after it, and with it the inputs that tests pick by
  // seed.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> itemCount(3, 12), kind(0, 2), smallCount(3, 30);
  std::uniform_real_distribution<double> a(0.5, 2.0), b(-2.0, 2.0), c(0.0, 0.3), noise(-0.1, 0.1);
  std::uniform_real_distribution<double> slope(0.7, 1.4), intercept(-0.6, 0.6);
  const double A = slope(random), B = intercept(random);
  const int n = itemCount(random);
  std::string items = "$Item_Parameters\n", links = "$Link_Item_Parameters\n";
  for (int i = 0; i < n; ++i) {
    const double ai = a(random), bi = b(random), ci = c(random);
    const std::string name = "I" + std::to_string(100 + i);
    items += name + " " + Number(ai) + " " + Number(bi) + " " + Number(ci) + "\n";
    // Every fourth item is left out of the link section. With 12 items those at 3, 7 and 11 are
    // dropped and 9 stay common. With 3 items none is dropped, so an input has at least 3 common
    // items.
    if (i % 4 == 3) continue;  // not a common item
    // The inverse change of scale applies to a and the direct one to b. The noise is at most 0.1
    // for a and b and 0.02 for c, so a stays positive: the smallest possible value is 0.5 / 1.4 -
    // 0.1, about 0.26.
    links += name + " " + Number(ai / A + noise(random)) + " " +
             Number(A * bi + B + noise(random)) + " " + Number(ci + noise(random) / 5) + "\n";
  }
  Generated g;
  g.newKind = static_cast<Kind>(kind(random));
  g.oldKind = static_cast<Kind>(kind(random));
  const bool bothWeighted = g.newKind == Kind::weighted && g.oldKind == Kind::weighted;
  // Every fifth seed gets a long old section, for example 206 points for seed 5 and 321 for seed
  // 120. An unweighted section of more than 200 points is sampled down, a path that short sections
  // would not reach.
  const std::size_t oldCount =
      seed % 5 == 0 ? 201 + static_cast<std::size_t>(seed % 300) : smallCount(random);
  // Weighted sections mostly of equal length; every third pair differs.
  const std::size_t newCount = bothWeighted && seed % 3 != 0 ? oldCount : smallCount(random);
  // The old section is centred on B, since abilities with mean 0 on the new scale have mean B on
  // the old one.
  g.text = "generated input\n" + items + links +
           SectionText("$Theta_Distribution", g.newKind, newCount, random, 0.0) +
           SectionText("$Link_Theta_Distribution", g.oldKind, oldCount, random, B);
  return g;
}

// --- the classic reader and the classic computation --------------------------------------------

// Everything ReadScalingData hands back, released on destruction.
struct ClassicTables {
  std::int32_t nNew = 0, nOld = 0, nThetasNew = 0, nThetasOld = 0;
  ItemName* newNames = nullptr;
  ItemParamTable newItemParam = {}, oldItemParam = {}, newCommonParam = {};
  ThetaDistribution newThetas = {}, oldThetas = {};
  std::int16_t status = -99;

  // The reader fills the members through its reference parameters. They start out null and zero,
  // so a part it does not fill stays recognisable as absent.
  explicit ClassicTables(const std::string& text) {
    std::FILE* stream = qztest::StreamOf(text);
    status = ReadScalingData(1, &stream, nNew, nOld, nThetasNew, nThetasOld, newNames, newItemParam,
                             oldItemParam, newCommonParam, newThetas, oldThetas);
    std::fclose(stream);
  }
  // Passing null to free does nothing, so the tables of an absent section need no check of their
  // own.
  ~ClassicTables() {
    std::free(newItemParam[0]);
    std::free(oldItemParam[0]);
    std::free(newCommonParam[0]);
    std::free(newNames);
    std::free(newThetas[0]);
    std::free(oldThetas[0]);
  }
  // A copy would hold the same pointers and both destructors would free them, so copying is ruled
  // out.
  ClassicTables(const ClassicTables&) = delete;
  ClassicTables& operator=(const ClassicTables&) = delete;
};

// A null first column means that there is no section, and a null second column that its points
// have no weights. The numbers are copied, so the section can be used after the tables have been
// freed.
AbilitySection SectionOf(const ThetaDistribution thetas, std::int32_t n) {
  AbilitySection section;
  if (thetas[0] == nullptr) return section;
  section.present = true;
  section.points = std::vector<double>(thetas[0], thetas[0] + n);
  if (thetas[1] != nullptr) section.weights = std::vector<double>(thetas[1], thetas[1] + n);
  return section;
}

// The tables are indexed by column first: a, b and c are columns 0, 1 and 2. Names stay empty
// because the common items are already paired by position.
std::vector<Item> ItemsOf(const ItemParamTable table, std::int32_t n) {
  std::vector<Item> items;
  for (std::int32_t i = 0; i < n; ++i) items.push_back({"", table[0][i], table[1][i], table[2][i]});
  return items;
}

// The old items and the new form's common items share the count nOld, as entry i of both belongs
// to the same item.
LinkInput InputOf(const ClassicTables& t) {
  LinkInput input;
  input.newItems = ItemsOf(t.newItemParam, t.nNew);
  input.linkItems = ItemsOf(t.oldItemParam, t.nOld);
  input.newCommon = ItemsOf(t.newCommonParam, t.nOld);
  input.newThetas = SectionOf(t.newThetas, t.nThetasNew);
  input.oldThetas = SectionOf(t.oldThetas, t.nThetasOld);
  return input;
}

// CalculateScalings on arrays made from a LinkInput, as the classic driver would hand them.
struct ClassicResult {
  std::int16_t status;
  double slopes[4], intercepts[4];
};

// Everything is copied into local vectors, because CalculateScalings takes plain mutable pointers
// while the input is constant. The vectors must live until the call returns, as the tables only
// point into them.
ClassicResult Classic(const LinkInput& input, bool sdNm1) {
  std::vector<double> newColumns[3], oldColumns[3];
  for (std::size_t i = 0; i < input.linkItems.size(); ++i) {
    const Item& x = input.newCommon[i];
    const Item& y = input.linkItems[i];
    newColumns[0].push_back(x.a), newColumns[1].push_back(x.b), newColumns[2].push_back(x.c);
    oldColumns[0].push_back(y.a), oldColumns[1].push_back(y.b), oldColumns[2].push_back(y.c);
  }
  ItemParamTable newTable = {newColumns[0].data(), newColumns[1].data(), newColumns[2].data()};
  ItemParamTable oldTable = {oldColumns[0].data(), oldColumns[1].data(), oldColumns[2].data()};
  std::vector<double> np = input.newThetas.points, nw = input.newThetas.weights;
  std::vector<double> op = input.oldThetas.points, ow = input.oldThetas.weights;
  // The absence of a section or of its weights is passed on as a null pointer. The classic code
  // chooses its rule by these, so an empty vector's data pointer must not stand in for null.
  ThetaDistribution newThetas = {input.newThetas.present ? np.data() : nullptr,
                                 input.newThetas.weighted() ? nw.data() : nullptr};
  ThetaDistribution oldThetas = {input.oldThetas.present ? op.data() : nullptr,
                                 input.oldThetas.weighted() ? ow.data() : nullptr};
  // The result starts at zero, so a slot that is not written reads as 0.0.
  ClassicResult r{};
  qztest::ThrowOnFatalNumericReport();
  r.status = CalculateScalings(static_cast<std::int32_t>(input.linkItems.size()),
                               static_cast<std::int32_t>(np.size()),
                               static_cast<std::int32_t>(op.size()), newTable, oldTable, newThetas,
                               oldThetas, sdNm1 ? 1 : 0, r.slopes, r.intercepts);
  return r;
}

// The slot of each method in the classic arrays: the method's enumerator.
void ExpectSameBits(const MethodResult& m, const ClassicResult& c, const std::string& trace) {
  const int slot = static_cast<int>(m.method);
  EXPECT_EQ(m.status, MethodStatus::ran) << trace << " " << m.reason;
  // Comparing the bytes is stricter than comparing the values, since it also tells 0.0 from -0.0.
  // The message prints both numbers.
  EXPECT_EQ(std::memcmp(&m.slope, &c.slopes[slot], sizeof(double)), 0)
      << trace << " slot " << slot << ": " << m.slope << " vs " << c.slopes[slot];
  EXPECT_EQ(std::memcmp(&m.intercept, &c.intercepts[slot], sizeof(double)), 0)
      << trace << " slot " << slot << ": " << m.intercept << " vs " << c.intercepts[slot];
}

// The same input built directly: every number moved by a random amount at full precision, so
// the values are none a text file would give.
LinkInput Jittered(LinkInput input, unsigned seed) {
  // The input is taken by value, so the changes go to a copy and the caller can compare both
  // versions. The seed fixes the changes for each input.
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> jitter(-1e-3, 1e-3);
  for (ItemList* list : {&input.newCommon, &input.linkItems}) {
    std::vector<Item> items = list->Items();
    for (Item& item : items) {
      item.a += jitter(random);
      item.b += jitter(random);
      // The absolute value keeps c from going below zero: 0.0004 moved by -0.001 becomes 0.0006.
      item.c = std::fabs(item.c + jitter(random));
    }
    *list = items;
  }
  // An absent section has no points or weights to move and stays absent, so the same methods can
  // run on the changed input as on the one that was read.
  for (AbilitySection* section : {&input.newThetas, &input.oldThetas}) {
    qztest::EditValues(section->points, [&](std::vector<double>& points) {
      for (double& t : points) t += jitter(random);
    });
    qztest::EditValues(section->weights, [&](std::vector<double>& weights) {
      // Weights are drawn from 0.01 upwards and move by at most 0.0001, so they stay positive.
      for (double& w : weights) w += jitter(random) / 10;
    });
  }
  return input;
}

constexpr unsigned kGeneratedInputs = 120;

TEST(LinkForms, GivesTheClassicCoefficientsBitForBitWhereTheClassicRulesRun) {
  // The counters record how often each branch below was taken. If the generator stopped producing
  // one of the layouts, the checks for it would pass simply by never running, and the bounds at
  // the end would show that.
  int fitted = 0, quadrature = 0, countsDiffer = 0;
  // Each of the 120 seeds is compared four times, with both divisors of the standard deviation and
  // with the values as read and as jittered, which makes 480 comparisons.
  for (unsigned seed = 1; seed <= kGeneratedInputs; ++seed) {
    const Generated g = Generate(seed);
    const ClassicTables tables(g.text);
    ASSERT_EQ(tables.status, kReadOk) << g.text;
    const LinkInput read = InputOf(tables);
    const LinkInput direct = Jittered(read, seed);
    for (const bool sdNm1 : {false, true}) {
      for (const LinkInput* built : {&read, &direct}) {
        const LinkInput& input = *built;
        const std::string trace = "seed " + std::to_string(seed) + (sdNm1 ? " n-1" : " n") +
                                  (built == &direct ? " direct" : " read");
        Settings settings;
        settings.sdNm1 = sdNm1;
        const LinkResult result = LinkForms(input, settings);
        const ClassicResult classic = Classic(input, sdNm1);
        // The moment methods need no ability points, so they are compared before the layouts are
        // told apart.
        ExpectSameBits(Of(result, Method::meanMean), classic, trace);
        ExpectSameBits(Of(result, Method::meanSigma), classic, trace);
        const bool countsDifferHere =
            g.newKind == Kind::weighted && g.oldKind == Kind::weighted &&
            input.newThetas.points.size() != input.oldThetas.points.size();
        // With two weighted sections of different lengths the classic computation ends with -1 as
        // a whole, while LinkForms fails Haebara alone. The remaining checks need a classic status
        // of 0, so this case stops here.
        if (countsDifferHere) {
          ++countsDiffer;
          EXPECT_EQ(classic.status, -1) << trace;
          EXPECT_EQ(Of(result, Method::haebara).status, MethodStatus::failed) << trace;
          ExpectSameBits(Of(result, Method::stockingLord), classic, trace);  // filled before
          continue;
        }
        ASSERT_EQ(classic.status, 0) << trace;
        for (const Method m : {Method::stockingLord, Method::haebara}) {
          const MethodResult& fit = Of(result, m);
          // The classic rules run Stocking-Lord when the old section is there and Haebara only
          // when both are. This is the expectation for which of the two branches below applies.
          const bool classicRuns = m == Method::stockingLord
                                       ? g.oldKind != Kind::absent
                                       : g.oldKind != Kind::absent && g.newKind != Kind::absent;
          if (classicRuns) {
            ++fitted;
            ExpectSameBits(fit, classic, trace);
            EXPECT_NE(fit.points, PointSource::quadrature) << trace;
          } else {
            ++quadrature;
            // Where the classic rules skip a method, LinkForms runs it on the default quadrature.
            // There is nothing to compare its coefficients with, since the classic slot stays at
            // 0.
            EXPECT_EQ(fit.points, PointSource::quadrature) << trace;
            EXPECT_EQ(fit.status, MethodStatus::ran) << trace << " " << fit.reason;
            EXPECT_EQ(classic.slopes[static_cast<int>(m)], 0.0) << trace;
          }
        }
      }
    }
  }
  // The generator reaches every case.
  EXPECT_GT(fitted, 200);
  EXPECT_GT(quadrature, 40);
  EXPECT_GT(countsDiffer, 8);
}

TEST(LinkForms, JobsShareTheFitsAndKeepEveryBit) {
  // Enough item·points per evaluation (20000 points on each scale) that several threads take
  // part; every method's coefficients and fit report equal those of one thread.
  for (unsigned seed : {3u, 8u}) {
    const ClassicTables tables(Generate(seed).text);
    ASSERT_EQ(tables.status, kReadOk);
    LinkInput input = InputOf(tables);
    std::mt19937 random(seed);
    std::normal_distribution<double> point(0.0, 1.0);
    std::uniform_real_distribution<double> weight(0.01, 1.0);
    // Both sections are replaced whatever layout the seed gave. As both are weighted and of equal
    // length, Stocking-Lord and Haebara run on the given points and no sampling or binning makes
    // the work smaller.
    for (AbilitySection* section : {&input.newThetas, &input.oldThetas}) {
      section->present = true;
      std::vector<double> points, weights;
      for (int k = 0; k < 20000; ++k) {
        points.push_back(point(random));
        weights.push_back(weight(random));
      }
      section->points = std::move(points);
      section->weights = std::move(weights);
    }
    // Without a third argument the call runs as the serial reference. The loop below repeats it
    // with 2, 3 and 8 jobs.
    const LinkResult serial = LinkForms(input, Settings{});
    for (const Method m : {Method::stockingLord, Method::haebara}) {
      ASSERT_EQ(Of(serial, m).status, MethodStatus::ran);
    }
    for (const std::int32_t jobs : {2, 3, 8}) {
      const LinkResult shared = LinkForms(input, Settings{}, jobs);
      for (const Method m : {Method::stockingLord, Method::haebara}) {
        const std::string trace = "seed " + std::to_string(seed) + " jobs " + std::to_string(jobs);
        // Floating-point sums depend on the order of their terms, so exact equality shows that
        // splitting the work does not change how the parts are added up.
        EXPECT_EQ(Of(shared, m).slope, Of(serial, m).slope) << trace;
        EXPECT_EQ(Of(shared, m).intercept, Of(serial, m).intercept) << trace;
        EXPECT_EQ(Of(shared, m).criterion, Of(serial, m).criterion) << trace;
        // The same number of iterations shows that the minimiser took as many steps and did not
        // merely end at the same place.
        EXPECT_EQ(Of(shared, m).iterations, Of(serial, m).iterations) << trace;
      }
    }
  }
}

TEST(LinkForms, WithClassicPointsEqualsTheClassicSlotsEverywhere) {
  for (unsigned seed = 1; seed <= kGeneratedInputs; ++seed) {
    const Generated g = Generate(seed);
    const ClassicTables tables(g.text);
    ASSERT_EQ(tables.status, kReadOk);
    const LinkInput input = InputOf(tables);
    Settings settings;
    // With this setting no quadrature replaces a missing section, so a method the classic rules
    // skip must be skipped here as well.
    settings.classicPoints = true;
    const LinkResult result = LinkForms(input, settings);
    const ClassicResult classic = Classic(input, false);
    const std::string trace = "seed " + std::to_string(seed);
    for (int slot = 0; slot < qz::kMethodCount; ++slot) {
      const MethodResult& m = result.methods[slot];
      if (m.status == MethodStatus::failed) {
        // Only Haebara on weighted distributions of different lengths, where qz fails whole.
        EXPECT_EQ(slot, static_cast<int>(Method::haebara)) << trace;
        EXPECT_EQ(classic.status, -1) << trace;
        EXPECT_NE(m.reason.find("weighted"), std::string::npos) << m.reason;
        continue;
      }
      // This branch does not continue: a method that did not run goes on to the comparison below,
      // so its slope and intercept must be the zeros that the classic arrays hold.
      if (m.status == MethodStatus::notRun) {
        EXPECT_NE(m.reason.find("Theta_Distribution"), std::string::npos) << m.reason;
        EXPECT_EQ(m.points, PointSource::none);
      }
      EXPECT_EQ(std::memcmp(&m.slope, &classic.slopes[slot], sizeof(double)), 0) << trace;
      EXPECT_EQ(std::memcmp(&m.intercept, &classic.intercepts[slot], sizeof(double)), 0) << trace;
    }
  }
}

// --- the default quadrature --------------------------------------------------------------------

TEST(DefaultQuadrature, EquallySpacedOnMinusFourToFourWithNormalDensityRatios) {
  // The sizes include the default 41, the smallest grid with two ends, an odd number with a point
  // at 0 and an even number without one.
  for (const std::int32_t n : {41, 2, 7, 100}) {
    const PointSet q = qz::DefaultQuadrature(n);
    ASSERT_EQ(q.points.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(q.weights.size(), static_cast<std::size_t>(n));
    // The two ends are compared exactly, while the points between them may differ from the formula
    // by rounding.
    EXPECT_EQ(q.points.front(), -4.0);
    EXPECT_EQ(q.points.back(), 4.0);
    double total = 0.0;
    for (std::int32_t k = 0; k < n; ++k) {
      EXPECT_NEAR(q.points[k], -4.0 + 8.0 * k / (n - 1), 1e-15) << n << " " << k;
      total += q.weights[k];
      // w_k / w_0 = phi(x_k) / phi(x_0) = exp((x_0^2 - x_k^2) / 2)
      const double ratio = std::exp((16.0 - q.points[k] * q.points[k]) / 2.0);
      // The tolerance is relative because the ratios differ widely, from 1 at the ends to exp(8),
      // about 2981, at a point at 0.
      EXPECT_NEAR(q.weights[k] / q.weights[0], ratio, 1e-12 * ratio) << n << " " << k;
    }
    EXPECT_NEAR(total, 1.0, 1e-15) << n;
  }
  // A single point has no spacing, as the formula would divide by n - 1 = 0. It is placed at 0 and
  // carries the whole weight.
  const PointSet one = qz::DefaultQuadrature(1);
  EXPECT_EQ(one.points, std::vector<double>{0.0});
  EXPECT_EQ(one.weights, std::vector<double>{1.0});
  // A count of zero or less gives an empty set and not an error. A fit that needs these points
  // then has to refuse them itself.
  EXPECT_TRUE(qz::DefaultQuadrature(0).points.empty());
  EXPECT_TRUE(qz::DefaultQuadrature(-3).weights.empty());
}

// --- criteria with D and direction, against plain loops and Nelder-Mead -------------------------

qztest::Form FormOf(const ItemList& items) {
  qztest::Form form;
  for (const Item& item : items) {
    form.a.push_back(item.a), form.b.push_back(item.b), form.c.push_back(item.c);
  }
  return form;
}

std::vector<Item> ItemsOf(const qztest::Form& form) {
  std::vector<Item> items;
  for (std::size_t i = 0; i < form.a.size(); ++i) {
    items.push_back({"I" + std::to_string(i), form.a[i], form.b[i], form.c[i]});
  }
  return items;
}

// Five link items and weighted sections of nine points on both scales (or none).
LinkInput FiveItemInput(bool sections) {
  // The same five items serve as the whole new form and as its common items, so no item is left
  // unlinked.
  LinkInput input;
  input.newCommon = ItemsOf(qztest::NewForm());
  input.newItems = input.newCommon;
  input.linkItems = ItemsOf(qztest::NoisyOldForm());
  if (sections) {
    // The two scales get different points and weights, so a fit that swapped them would be found
    // out. The weights sum to 6.53 and 6.48 and not to 1, which shows whether they are used as
    // given. Both sections have nine points, as the rule for two weighted sections requires.
    input.newThetas = {true,
                       {-3.2, -2.4, -1.6, -0.8, 0.0, 0.8, 1.6, 2.4, 3.2},
                       {0.03, 0.2, 0.7, 1.4, 1.8, 1.3, 0.8, 0.25, 0.05}};
    input.oldThetas = {true,
                       {-2.9, -2.1, -1.3, -0.5, 0.2, 0.9, 1.7, 2.5, 3.3},
                       {0.06, 0.3, 0.9, 1.5, 1.7, 1.2, 0.6, 0.2, 0.02}};
  }
  return input;
}

struct DirectionCase {
  const char* what;
  Method method;
  Direction direction;
  double D;
  bool sections;  // given points on both scales, else the default quadrature
};
// GoogleTest finds this function by argument-dependent lookup and prints the description of a
// failing case instead of its raw bytes.
void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.what; }

class LinkFormsCriterion : public ::testing::TestWithParam<DirectionCase> {};

// The expected minimum comes from plain loops over items and points and a minimiser that uses no
// derivatives, so it shares neither the criterion code nor the gradient with the fit under test.
TEST_P(LinkFormsCriterion, FitsThePlainCriterionAsAGenericMinimiserDoes) {
  const DirectionCase& c = GetParam();
  const LinkInput input = FiveItemInput(c.sections);
  Settings settings;
  // D applies to whichever curve method runs, while the direction is set for the tested method
  // only. The conditional expression below names one of two fields and the assignment goes to that
  // one.
  settings.D = c.D;
  (c.method == Method::haebara ? settings.haebaraDirection : settings.stockingDirection) =
      c.direction;
  const LinkResult result = LinkForms(input, settings);
  const MethodResult& fit = Of(result, c.method);
  ASSERT_EQ(fit.status, MethodStatus::ran) << fit.reason;

  const qztest::Form x = FormOf(input.newCommon), y = FormOf(input.linkItems);
  // Without sections the expected points come from a separately written quadrature of 41 points
  // and not from DefaultQuadrature, so an error there would not cancel out.
  const qztest::WeightedPoints newScale =
      c.sections ? qztest::WeightedPoints{input.newThetas.points, input.newThetas.weights}
                 : qztest::PlainQuadrature41();
  const qztest::WeightedPoints oldScale =
      c.sections ? qztest::WeightedPoints{input.oldThetas.points, input.oldThetas.weights}
                 : qztest::PlainQuadrature41();
  // The symmetric direction sets both flags. The old-scale direction sums over the old points
  // alone and the new-scale direction over the new ones alone.
  const bool useNew = c.direction != Direction::oldScale;
  const bool useOld = c.direction != Direction::newScale;
  const auto plain = [&](double A, double B) {
    return c.method == Method::haebara
               ? qztest::PlainHaebara(x, y, newScale, oldScale, A, B, c.D, useNew, useOld)
               : qztest::PlainStockingLord(x, y, newScale, oldScale, A, B, c.D, useNew, useOld);
  };
  // The search starts from the identity and not from the Mean/Mean coefficients, so agreement at
  // the end does not come from a shared start.
  double A = 1.0, B = 0.0;
  qztest::NelderMead(plain, A, B);
  // A fit qz runs itself keeps qz's bits, and its minimiser's step test stops up to a few 1e-6
  // short of the minimum; every other fit is taken on to the minimum.
  const Direction classicDirection =
      c.method == Method::haebara ? Direction::symmetric : Direction::oldScale;
  // Of the rows in the table below, only Stocking-Lord on the old scale with D 1.7 and given
  // points meets all three conditions and gets the wider tolerance.
  const bool classic = c.sections && c.D == 1.7 && c.direction == classicDirection;
  const double tolerance = classic ? 1e-5 : 1e-7;
  EXPECT_NEAR(fit.slope, A, tolerance);
  EXPECT_NEAR(fit.intercept, B, tolerance);

  // The rest of the result: start, criterion and gradient there, points, iterations.
  const MethodResult& meanMean = Of(result, Method::meanMean);
  // A curve fit starts from the Mean/Mean coefficients of the same input, and it has to report
  // them unchanged.
  EXPECT_EQ(fit.startSlope, meanMean.slope);
  EXPECT_EQ(fit.startIntercept, meanMean.intercept);
  // The criterion is evaluated again at the coefficients of the fit and not at those of the other
  // minimiser. The tight tolerance therefore tests the sum itself and not how close the two minima
  // are.
  const double value = plain(fit.slope, fit.intercept);
  EXPECT_NEAR(fit.criterion, value, 1e-12 * value);
  // The gradient is checked by central differences. Their error has a part that shrinks with the
  // square of h and a rounding part that grows as 1 / h, and with h at 1e-6 both stay well within
  // the tolerance of 1e-7.
  const double h = 1e-6;
  EXPECT_NEAR(fit.gradientIntercept,
              (plain(fit.slope, fit.intercept + h) - plain(fit.slope, fit.intercept - h)) / (2 * h),
              1e-7);
  EXPECT_NEAR(fit.gradientSlope,
              (plain(fit.slope + h, fit.intercept) - plain(fit.slope - h, fit.intercept)) / (2 * h),
              1e-7);
  EXPECT_GE(fit.iterations, 1);
  EXPECT_LE(fit.iterations, 50);
  EXPECT_EQ(fit.direction, c.direction);
  EXPECT_EQ(fit.points, c.sections ? PointSource::given : PointSource::quadrature);
  EXPECT_EQ(fit.nPoints, c.sections ? 9 : 41);
  // A scale that the direction leaves out must come back without points. One that is used reports
  // the points and weights the fit really summed over.
  if (useOld) {
    ASSERT_EQ(fit.oldScale.points.size(), oldScale.theta.size());
    for (std::size_t k = 0; k < oldScale.weight.size(); ++k) {
      EXPECT_NEAR(fit.oldScale.points[k], oldScale.theta[k], 1e-15);
      EXPECT_NEAR(fit.oldScale.weights[k], oldScale.weight[k], 1e-15);
    }
  } else {
    EXPECT_TRUE(fit.oldScale.points.empty());
  }
  if (useNew) {
    EXPECT_EQ(fit.newScale.points.size(), newScale.theta.size());
  } else {
    EXPECT_TRUE(fit.newScale.points.empty());
  }
}

const DirectionCase kDirectionCases[] = {
    {"Haebara symmetric D 1.0, given", Method::haebara, Direction::symmetric, 1.0, true},
    {"Haebara old scale D 1.0, given", Method::haebara, Direction::oldScale, 1.0, true},
    {"Haebara new scale D 1.0, given", Method::haebara, Direction::newScale, 1.0, true},
    {"Haebara new scale D 1.7, given", Method::haebara, Direction::newScale, 1.7, true},
    {"Haebara symmetric D 1.7, quadrature", Method::haebara, Direction::symmetric, 1.7, false},
    {"Haebara old scale D 1.0, quadrature", Method::haebara, Direction::oldScale, 1.0, false},
    {"Stocking-Lord old scale D 1.0, given", Method::stockingLord, Direction::oldScale, 1.0, true},
    {"Stocking-Lord old scale D 1.7, given", Method::stockingLord, Direction::oldScale, 1.7, true},
    {"Stocking-Lord symmetric D 1.0, given", Method::stockingLord, Direction::symmetric, 1.0, true},
    {"Stocking-Lord symmetric D 1.7, given", Method::stockingLord, Direction::symmetric, 1.7, true},
    {"Stocking-Lord old scale D 1.0, quadrature", Method::stockingLord, Direction::oldScale, 1.0,
     false},
    {"Stocking-Lord symmetric D 1.0, quadrature", Method::stockingLord, Direction::symmetric, 1.0,
     false},
};
INSTANTIATE_TEST_SUITE_P(Cases, LinkFormsCriterion, ::testing::ValuesIn(kDirectionCases));

// --- which points, and why not --------------------------------------------------------------

// The 50 bins over [-5, 5] written from their rule: bin j takes the points in (edge j-1, edge j],
// the first also everything at or below -5, the last everything above 5.
PointSet PlainBins(const std::vector<double>& points) {
  std::vector<double> counts(50, 0.0);
  for (const double t : points) {
    // For t = 0.1 this gives ceil(25.5) - 1 = 25, the bin over (0, 0.2]. A point at exactly -5
    // gives ceil(0) - 1 = -1, which the next line moves into bin 0, and 6 gives 54, which it moves
    // into bin 49.
    int j = static_cast<int>(std::ceil((t + 5.0) / 0.2)) - 1;
    j = j < 0 ? 0 : j > 49 ? 49 : j;
    counts[static_cast<std::size_t>(j)] += 1;
  }
  std::vector<double> midpoints, frequencies;
  for (int j = 0; j < 50; ++j) {
    midpoints.push_back(-5.0 + (j + 0.5) * 0.2);
    // Dividing by the number of points turns counts into shares that add up to 1, since the
    // clamping above drops no point.
    frequencies.push_back(counts[static_cast<std::size_t>(j)] / static_cast<double>(points.size()));
  }
  return {midpoints, frequencies};
}

TEST(LinkForms, SymmetricStockingLordTakesThePointSetsOfTheHaebaraRules) {
  Settings settings;
  settings.stockingDirection = Direction::symmetric;
  // Given: both weighted with equal counts.
  const LinkInput given = FiveItemInput(true);
  // The entry is copied, because the result LinkForms returns is a temporary that ends with this
  // statement.
  const MethodResult g = Of(LinkForms(given, settings), Method::stockingLord);
  ASSERT_EQ(g.status, MethodStatus::ran) << g.reason;
  EXPECT_EQ(g.points, PointSource::given);
  EXPECT_EQ(g.newScale.points, given.newThetas.points);
  EXPECT_EQ(g.newScale.weights, given.newThetas.weights);
  EXPECT_EQ(g.oldScale.weights, given.oldThetas.weights);

  // Binned: the new section without weights; the bins of both scales.
  LinkInput binned = FiveItemInput(true);
  // Taking the weights from one section is enough to bin both scales. The weights of the old
  // section are then not used.
  binned.newThetas.weights = {};
  const LinkResult r = LinkForms(binned, settings);
  const MethodResult& b = Of(r, Method::stockingLord);
  ASSERT_EQ(b.status, MethodStatus::ran) << b.reason;
  EXPECT_EQ(b.points, PointSource::binned);
  const PointSet newBins = PlainBins(binned.newThetas.points);
  const PointSet oldBins = PlainBins(binned.oldThetas.points);
  ASSERT_EQ(b.newScale.points.size(), 50u);
  for (std::size_t j = 0; j < 50; ++j) {
    // Midpoints may be computed in more than one way and are compared with a tolerance. A
    // frequency is a whole count divided by the 9 points, a single rounding, so it must match
    // exactly.
    EXPECT_NEAR(b.newScale.points[j], newBins.points[j], 1e-12) << j;
    EXPECT_EQ(b.newScale.weights[j], newBins.weights[j]) << j;
    EXPECT_EQ(b.oldScale.weights[j], oldBins.weights[j]) << j;
  }
  // Haebara reports the same bins.
  EXPECT_EQ(Of(r, Method::haebara).points, PointSource::binned);
  EXPECT_EQ(Of(r, Method::haebara).newScale.weights, b.newScale.weights);

  // Only the old section: the classic Haebara rule would not run, so the default quadrature.
  LinkInput onlyOld = FiveItemInput(true);
  onlyOld.newThetas = {};
  const MethodResult q = Of(LinkForms(onlyOld, settings), Method::stockingLord);
  ASSERT_EQ(q.status, MethodStatus::ran) << q.reason;
  EXPECT_EQ(q.points, PointSource::quadrature);
  EXPECT_EQ(q.nPoints, 41);
  // The same input with classic points gets no replacement. The method is then reported as not
  // run, with the missing section named and the slope left at 0.
  settings.classicPoints = true;
  const MethodResult n = Of(LinkForms(onlyOld, settings), Method::stockingLord);
  EXPECT_EQ(n.status, MethodStatus::notRun);
  EXPECT_EQ(n.reason, "no $Theta_Distribution section");
  EXPECT_EQ(n.slope, 0.0);
}

// A million given points are held once: the fits and their results share the input's.
TEST(LinkForms, ResultsShareTheGivenPointsOfTheInput) {
  const LinkInput input = FiveItemInput(true);
  Settings settings;
  settings.stockingDirection = Direction::symmetric;
  const LinkResult r = LinkForms(input, settings);
  for (const Method method : {Method::stockingLord, Method::haebara}) {
    const MethodResult& m = Of(r, method);
    ASSERT_EQ(m.status, MethodStatus::ran) << m.reason;
    ASSERT_EQ(m.points, PointSource::given);
    // Comparing addresses and not values is what shows the sharing, since a copy would hold equal
    // numbers at another place.
    EXPECT_EQ(m.newScale.points.data(), input.newThetas.points.data());
    EXPECT_EQ(m.newScale.weights.data(), input.newThetas.weights.data());
    EXPECT_EQ(m.oldScale.points.data(), input.oldThetas.points.data());
    EXPECT_EQ(m.oldScale.weights.data(), input.oldThetas.weights.data());
  }
}

TEST(LinkForms, SampledStockingLordReportsTheSampleItUses) {
  // The old points are replaced by 450 evenly spaced ones from -4.5 to 4.48 and lose their
  // weights, because only an unweighted section of more than 200 points is sampled.
  LinkInput input = FiveItemInput(true);
  std::vector<double> points;
  for (int k = 0; k < 450; ++k) points.push_back(-4.5 + 0.02 * k);
  input.oldThetas.weights = {};
  input.oldThetas.points = points;
  const MethodResult sl = Of(LinkForms(input, Settings{}), Method::stockingLord);
  ASSERT_EQ(sl.status, MethodStatus::ran) << sl.reason;
  EXPECT_EQ(sl.points, PointSource::sampled);
  ASSERT_EQ(sl.nPoints, 200);
  // 450 points, 200 wanted: every 2nd point from the first, each weighing 1/200.
  for (std::size_t k = 0; k < 200; ++k) {
    // The step is the whole part of 450 / 200, which is 2. The last point taken is number 398, so
    // those from 399 on are not used at all.
    EXPECT_EQ(sl.oldScale.points[k], input.oldThetas.points[2 * k]);
    EXPECT_EQ(sl.oldScale.weights[k], 1.0 / 200);
  }
  // The default direction of Stocking-Lord sums over the old scale alone, so no points are
  // reported for the new one.
  EXPECT_TRUE(sl.newScale.points.empty());
}

// The flags say which sections the input keeps. A reason is the exact text expected when the
// classic rules skip the method.
struct NotRunCase {
  const char* what;
  bool hasNew, hasOld;
  const char* stockingReason;  // null: it runs
  const char* haebaraReason;
};
void PrintTo(const NotRunCase& c, std::ostream* os) { *os << c.what; }

class LinkFormsNotRun : public ::testing::TestWithParam<NotRunCase> {};

TEST_P(LinkFormsNotRun, ClassicPointsNameTheMissingSectionAndDefaultsUseTheQuadrature) {
  const NotRunCase& c = GetParam();
  LinkInput input = FiveItemInput(true);
  if (!c.hasNew) input.newThetas = {};
  if (!c.hasOld) input.oldThetas = {};
  Settings classic;
  classic.classicPoints = true;
  // The same input is linked under both settings, so any difference between the two results comes
  // from classicPoints alone.
  const LinkResult kept = LinkForms(input, classic);
  const LinkResult modern = LinkForms(input, Settings{});
  for (const auto& [method, reason] :
       {std::pair<Method, const char*>{Method::stockingLord, c.stockingReason},
        std::pair<Method, const char*>{Method::haebara, c.haebaraReason}}) {
    const MethodResult& k = Of(kept, method);
    const MethodResult& m = Of(modern, method);
    // Where the classic rule can run the method, the setting makes no difference and both results
    // have the same slope.
    if (reason == nullptr) {
      EXPECT_EQ(k.status, MethodStatus::ran);
      EXPECT_EQ(k.slope, m.slope);
      continue;
    }
    EXPECT_EQ(k.status, MethodStatus::notRun);
    EXPECT_EQ(k.reason, reason);
    EXPECT_EQ(k.slope, 0.0);
    EXPECT_EQ(k.intercept, 0.0);
    // With default settings the same gap is filled by the quadrature of 41 points. The method then
    // counts as run and carries no reason.
    EXPECT_EQ(m.status, MethodStatus::ran) << m.reason;
    EXPECT_EQ(m.points, PointSource::quadrature);
    EXPECT_EQ(m.nPoints, 41);
    EXPECT_TRUE(m.reason.empty());
  }
}

// Haebara's reason names each section that is missing, as it needs both. Stocking-Lord's names
// just the old form's, so with that section alone it runs.
const NotRunCase kNotRunCases[] = {
    {"no ability sections", false, false, "no $Link_Theta_Distribution section",
     "no $Theta_Distribution and no $Link_Theta_Distribution section"},
    {"only the new form's", true, false, "no $Link_Theta_Distribution section",
     "no $Link_Theta_Distribution section"},
    {"only the old form's", false, true, nullptr, "no $Theta_Distribution section"},
};
INSTANTIATE_TEST_SUITE_P(Cases, LinkFormsNotRun, ::testing::ValuesIn(kNotRunCases));

TEST(LinkForms, QuadratureFitsUseTheClassicMethodCodesOnThePointsOfBothScales) {
  // Without sections: Stocking-Lord is method 1 on the quadrature as old-scale points, Haebara
  // method 3 on it as the points of both scales; the same fits as the sections given as such,
  // polished, since qz itself never runs a fit on the quadrature.
  const PointSet q = qz::DefaultQuadrature(41);
  LinkInput asSections = FiveItemInput(false);
  // Handing over the quadrature as two weighted sections of equal length makes the fits take it as
  // given points, without sampling or binning.
  asSections.newThetas = {true, q.points, q.weights};
  asSections.oldThetas = {true, q.points, q.weights};
  const LinkResult result = LinkForms(FiveItemInput(false), Settings{});
  const MethodResult& meanMean = Of(result, Method::meanMean);
  for (const Method m : {Method::stockingLord, Method::haebara}) {
    // The last argument asks for the polish. Given sections would otherwise count as a fit that qz
    // runs itself, which keeps qz's own stopping place, and the bits would differ from those of
    // the quadrature fit.
    const MethodResult expected =
        qz::FitCurveMethod(asSections, Settings{}, m, meanMean.slope, meanMean.intercept, true);
    EXPECT_EQ(Of(result, m).slope, expected.slope);
    EXPECT_EQ(Of(result, m).intercept, expected.intercept);
    EXPECT_EQ(Of(result, m).iterations, expected.iterations);
  }
}

// --- failures that leave the other methods ------------------------------------------------------

[[noreturn]] void CallersHandler(const char* message) { throw std::string(message); }

TEST(LinkForms, AFatalEndFailsOnlyTheFitItEnded) {
  // Steep old items all at one b on weighted points: a line search breaks down in a fit (qz ends
  // with the fatal report "Roundoff problem in lnsrch." on this input).
  const ClassicTables tables(
      "$Item_Parameters\nM01 1.20 -0.80 0.20\nM03 1.40 0.65 0.22\nM04 0.80 1.30 0.15\n"
      "M05 1.10 -1.45 0.25\n$Link_Item_Parameters\nM01 8 0.3 0.20\nM03 8 0.3 0.22\n"
      "M04 8 0.3 0.15\nM05 8 0.3 0.25\n$Theta_Distribution\n-3.0 0.05\n-1.5 0.20\n0.0 0.50\n"
      "1.5 0.20\n3.0 0.05\n$Link_Theta_Distribution\n-3.0 0.04\n-1.5 0.22\n0.0 0.48\n"
      "1.5 0.22\n3.0 0.04\n");
  ASSERT_EQ(tables.status, kReadOk);
  // Setting a handler returns the one it replaces. The test uses this twice: here to remember the
  // handler in force, and after the link to see that its own is back while restoring the first.
  const NumericFatalHandler before = setNumericFatalHandler(CallersHandler);
  const LinkResult result = LinkForms(InputOf(tables), Settings{});
  // The caller's handler is back.
  EXPECT_EQ(setNumericFatalHandler(before), CallersHandler);
  // The Stocking-Lord fit, the first qz runs, is the one that breaks down; Haebara, which qz
  // never reaches, still runs.
  const MethodResult& sl = Of(result, Method::stockingLord);
  // The failed fit keeps the text of the fatal report as its reason and leaves its coefficients at
  // 0, so no half-finished values can be taken for a result.
  EXPECT_EQ(sl.status, MethodStatus::failed);
  EXPECT_EQ(sl.reason, "Roundoff problem in lnsrch.");
  EXPECT_EQ(sl.slope, 0.0);
  EXPECT_EQ(sl.intercept, 0.0);
  const MethodResult& hb = Of(result, Method::haebara);
  EXPECT_EQ(hb.status, MethodStatus::ran) << hb.reason;
  EXPECT_TRUE(std::isfinite(hb.criterion));
  // The fit that unwound left no criterion state pointing into its storage.
  const double p[3] = {0.0, 0.2, 1.1};
  EXPECT_EQ(funcLossSL_C(p), 0.0);
  EXPECT_EQ(symetricInt(p), 0.0);
  EXPECT_EQ(Of(result, Method::meanMean).status, MethodStatus::ran);
  // Mean/Sigma fails for a reason of its own: the old b are all 0.3, so its A would be 0.
  EXPECT_NE(Of(result, Method::meanSigma).reason.find("old form are all equal"), std::string::npos);
}

// Weights that cannot weigh a criterion fail the methods whose criterion reads them, before any
// fit, with why; a method that reads other points runs.
TEST(LinkForms, WeightsThatCannotWeighACriterionFailItsMethodWithTheReason) {
  const struct {
    const char* what;
    // Each list has nine weights, as many as there are points. The cases therefore fail for the
    // values of the weights and not for their number.
    std::vector<double> oldWeights;
    const char* reason;
  } cases[] = {
      {"all zero", std::vector<double>(9, 0.0),
       "the weights of the old-scale ability distribution sum to 0"},
      {"negative", {0.06, 0.3, 0.9, -0.1, 1.7, 1.2, 0.6, 0.2, 0.02}, "a negative weight (-0.1)"},
      {"NaN", {0.06, 0.3, 0.9, std::nan(""), 1.7, 1.2, 0.6, 0.2, 0.02}, "not a finite number"},
  };
  for (const auto& given : cases) {
    SCOPED_TRACE(given.what);
    LinkInput input = FiveItemInput(true);
    input.newThetas.weights = {};  // Haebara bins both scales and reads no weight
    input.oldThetas.weights = given.oldWeights;
    const LinkResult result = LinkForms(input, Settings{});
    const MethodResult& sl = Of(result, Method::stockingLord);
    EXPECT_EQ(sl.status, MethodStatus::failed);
    EXPECT_NE(sl.reason.find(given.reason), std::string::npos) << sl.reason;
    // The weights are refused before a fit starts, so no fit can have returned.
    EXPECT_FALSE(sl.fitReturned);
    EXPECT_EQ(Of(result, Method::haebara).status, MethodStatus::ran);
  }
}

// Coefficients that are not finite are no result: the method failed and says why, and a curve
// fit that starts from such a Mean/Mean fails too; the other methods are untouched.
struct NotFiniteCase {
  // The change is held as a plain function pointer, which works because the lambdas in the table
  // capture nothing.
  const char* what;
  void (*spoil)(LinkInput&);
  bool meanMeanFails;
  bool meanSigmaFails;
  const char* reasonPart;  // of the failed moment methods' reason
};
void PrintTo(const NotFiniteCase& c, std::ostream* os) { *os << c.what; }

class LinkFormsNotFinite : public ::testing::TestWithParam<NotFiniteCase> {};

TEST_P(LinkFormsNotFinite, TheMethodFailsWithItsReason) {
  const NotFiniteCase& c = GetParam();
  LinkInput input = FiveItemInput(false);
  c.spoil(input);
  const LinkResult result = LinkForms(input, Settings{});
  // The two moment methods are checked separately because they read different numbers: Mean/Mean
  // takes its slope from a and its intercept from b, while Mean/Sigma uses b alone.
  for (const auto& [method, fails] : {std::pair<Method, bool>{Method::meanMean, c.meanMeanFails},
                                      {Method::meanSigma, c.meanSigmaFails}}) {
    const MethodResult& moment = Of(result, method);
    if (!fails) {
      EXPECT_EQ(moment.status, MethodStatus::ran) << moment.reason;
      EXPECT_TRUE(std::isfinite(moment.slope) && std::isfinite(moment.intercept));
      continue;
    }
    EXPECT_EQ(moment.status, MethodStatus::failed);
    EXPECT_NE(moment.reason.find(c.reasonPart), std::string::npos) << moment.reason;
  }
  // Curve fits start from Mean/Mean. They fail with it and name the start as the reason, but a
  // failure of Mean/Sigma leaves them alone.
  for (const Method curve : {Method::stockingLord, Method::haebara}) {
    const MethodResult& fit = Of(result, curve);
    if (!c.meanMeanFails) {
      EXPECT_EQ(fit.status, MethodStatus::ran) << fit.reason;
      continue;
    }
    EXPECT_EQ(fit.status, MethodStatus::failed);
    EXPECT_EQ(fit.reason, "its start, the Mean/Mean coefficients, is not finite");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, LinkFormsNotFinite,
    ::testing::Values(NotFiniteCase{"all b equal on the new form",
                                    [](LinkInput& in) {
                                      qztest::EditItems(in.newCommon, [](std::vector<Item>& items) {
                                        // Equal b values on the new form have a standard deviation
                                        // of 0, and Mean/Sigma divides by it.
                                        for (Item& item : items) item.b = 0.35;
                                      });
                                    },
                                    false, true, "on the new form are all equal (sd 0)"},
                      NotFiniteCase{"old a with mean 0",
                                    [](LinkInput& in) {
                                      qztest::EditItems(in.linkItems, [](std::vector<Item>& items) {
                                        // The Mean/Mean slope is the new form's mean a divided by
                                        // the old form's, so a mean of 0 leaves it without a
                                        // finite value.
                                        for (Item& item : items) item.a = 0.0;
                                      });
                                    },
                                    true, false, "the old form's mean a is 0"},
                      NotFiniteCase{"all b equal on the old form",
                                    [](LinkInput& in) {
                                      qztest::EditItems(in.linkItems, [](std::vector<Item>& items) {
                                        // With the old standard deviation at 0 the Mean/Sigma
                                        // slope would be 0. That is a finite number, yet it maps
                                        // every ability to one point, so it counts as a failure
                                        // too.
                                        for (Item& item : items) item.b = -0.15;
                                      });
                                    },
                                    false, true, "on the old form are all equal (sd 0)"},
                      NotFiniteCase{"one common item",
                                    [](LinkInput& in) {
                                      // A single item has no spread on either form, and the reason
                                      // names the new form. Mean/Mean still has one a and one b on
                                      // each side and runs.
                                      in.newCommon = {in.newCommon.front()};
                                      in.linkItems = {in.linkItems.front()};
                                    },
                                    false, true, "on the new form are all equal (sd 0)"},
                      NotFiniteCase{"an infinite a",
                                    [](LinkInput& in) {
                                      qztest::EditItems(in.newCommon, [](std::vector<Item>& items) {
                                        // One infinite a makes the mean infinite. Mean/Sigma does
                                        // not read a and is unaffected.
                                        items[2].a = std::numeric_limits<double>::infinity();
                                      });
                                    },
                                    true, false, "moments of the common items' a are not finite"},
                      NotFiniteCase{"a NaN b",
                                    [](LinkInput& in) {
                                      qztest::EditItems(in.linkItems, [](std::vector<Item>& items) {
                                        // One NaN carries over into the mean and the standard
                                        // deviation of b, so both moment methods fail.
                                        items[1].b = std::nan("");
                                      });
                                    },
                                    true, true, "moments of the common items' b are not finite"},
                      NotFiniteCase{"b too large to add up",
                                    [](LinkInput& in) {
                                      qztest::EditItems(in.newCommon, [](std::vector<Item>& items) {
                                        // Each value is finite, but five of them add up to 5e308,
                                        // beyond the largest double of about 1.8e308. The sum
                                        // becomes infinite, and both methods need it.
                                        for (Item& item : items) item.b = 1e308;
                                      });
                                    },
                                    true, true, "moments of the common items' b are not finite"}),
    [](const ::testing::TestParamInfo<NotFiniteCase>& info) { return std::to_string(info.index); });

TEST(LinkForms, WeightedCountsThatDifferFailHaebaraAndSymmetricStockingLordOnly) {
  LinkInput input = FiveItemInput(true);
  // The last point and the last weight are removed together. The section stays complete in itself
  // with eight of each, and only the comparison with the nine of the other scale fails.
  qztest::EditValues(input.newThetas.points, [](std::vector<double>& t) { t.pop_back(); });
  qztest::EditValues(input.newThetas.weights, [](std::vector<double>& w) { w.pop_back(); });
  Settings settings;
  const LinkResult classic = LinkForms(input, settings);
  EXPECT_EQ(Of(classic, Method::haebara).status, MethodStatus::failed);
  EXPECT_EQ(Of(classic, Method::haebara).reason,
            "both ability distributions are weighted but $Theta_Distribution has 8 points and "
            "$Link_Theta_Distribution has 9");
  EXPECT_EQ(Of(classic, Method::stockingLord).status, MethodStatus::ran);
  // On the old scale alone Stocking-Lord never compares the two counts. The symmetric direction
  // reads both scales and so comes under the same rule as Haebara, with the same reason.
  settings.stockingDirection = Direction::symmetric;
  const LinkResult symmetric = LinkForms(input, settings);
  EXPECT_EQ(Of(symmetric, Method::stockingLord).status, MethodStatus::failed);
  EXPECT_EQ(Of(symmetric, Method::stockingLord).reason, Of(classic, Method::haebara).reason);
  EXPECT_EQ(Of(symmetric, Method::meanSigma).status, MethodStatus::ran);
}

TEST(LinkForms, MalformedModelsFailWithoutReadingPastTheirArrays) {
  LinkInput shape = FiveItemInput(true);
  // Nine points with eight weights would make a loop over the points read one weight too many, so
  // the lengths must be compared before any sum.
  qztest::EditValues(shape.oldThetas.weights, [](std::vector<double>& w) { w.pop_back(); });
  const LinkResult r = LinkForms(shape, Settings{});
  EXPECT_EQ(Of(r, Method::stockingLord).status, MethodStatus::failed);
  EXPECT_EQ(Of(r, Method::stockingLord).reason,
            "$Link_Theta_Distribution has 9 points but 8 weights");
  EXPECT_EQ(Of(r, Method::meanMean).status, MethodStatus::ran);

  LinkInput unpaired = FiveItemInput(true);
  // Four new items now face five old ones. All methods read the common items in pairs, so this
  // fails every one of them and not just the curve fits.
  qztest::EditItems(unpaired.newCommon, [](std::vector<Item>& items) { items.pop_back(); });
  const LinkResult u = LinkForms(unpaired, Settings{});
  for (const MethodResult& m : u.methods) EXPECT_EQ(m.status, MethodStatus::failed);

  Settings noPoints;
  // Without sections the fit depends on the quadrature, and a quadrature of 0 points leaves
  // nothing to sum over.
  noPoints.quadraturePoints = 0;
  const LinkResult q = LinkForms(FiveItemInput(false), noPoints);
  EXPECT_EQ(Of(q, Method::haebara).status, MethodStatus::failed);
}

// --- FitCurveMethod --------------------------------------------------------------------------

TEST(FitCurveMethod, FromTheMeanMeanStartIsLinkFormsAndFromAnotherStartMovesOnlyTheStart) {
  const LinkInput input = FiveItemInput(true);
  const LinkResult result = LinkForms(input, Settings{});
  const MethodResult& meanMean = Of(result, Method::meanMean);
  for (const Method m : {Method::stockingLord, Method::haebara}) {
    // From the start that LinkForms uses, the separate call must repeat the fit to the last bit.
    const MethodResult same =
        qz::FitCurveMethod(input, Settings{}, m, meanMean.slope, meanMean.intercept);
    EXPECT_EQ(same.slope, Of(result, m).slope);
    EXPECT_EQ(same.intercept, Of(result, m).intercept);
    // A start of 1.3 and -0.4 takes another path to the same minimum. Each fit stops a little
    // short of it, depending on its path, so the two agree to 1e-5 and not exactly.
    const MethodResult other = qz::FitCurveMethod(input, Settings{}, m, 1.3, -0.4);
    EXPECT_EQ(other.startSlope, 1.3);
    EXPECT_EQ(other.startIntercept, -0.4);
    EXPECT_NEAR(other.slope, same.slope, 1e-5);
    EXPECT_NEAR(other.intercept, same.intercept, 1e-5);
  }
  // Mean/Mean has no curve to fit. Asking for it gives a failed result and not an exception.
  EXPECT_EQ(qz::FitCurveMethod(input, Settings{}, Method::meanMean, 1.0, 0.0).status,
            MethodStatus::failed);
}

// --- threads -------------------------------------------------------------------------------

bool SameBits(const LinkResult& a, const LinkResult& b) {
  // Status counts as well as the coefficients, since a method that failed and one that did not run
  // may both hold zeros.
  for (int m = 0; m < qz::kMethodCount; ++m) {
    if (std::memcmp(&a.methods[m].slope, &b.methods[m].slope, sizeof(double)) != 0 ||
        std::memcmp(&a.methods[m].intercept, &b.methods[m].intercept, sizeof(double)) != 0 ||
        a.methods[m].status != b.methods[m].status) {
      return false;
    }
  }
  return true;
}

TEST(LinkForms, TwoThreadsAtOnceGiveTheSerialBits) {
  std::vector<LinkInput> inputs;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    const ClassicTables tables(Generate(seed).text);
    // The input copies what it needs, so the tables can be freed at the end of each turn.
    inputs.push_back(InputOf(tables));
  }
  // The second settings use another D and another direction. Fits with different constants and
  // point sets then run at the same time, and a value shared between threads would spoil one of
  // them.
  Settings symmetric;
  symmetric.stockingDirection = Direction::symmetric;
  symmetric.D = 1.0;
  std::vector<LinkResult> serial;
  for (const LinkInput& input : inputs) {
    // Two results are stored for each input, the default settings at 2i and the symmetric ones at
    // 2i + 1. Input 3, for example, has its results at 6 and 7.
    serial.push_back(LinkForms(input, Settings{}));
    serial.push_back(LinkForms(input, symmetric));
  }
  // Each thread runs the inputs in its own order, so different fits overlap.
  auto runAll = [&](bool reversed, int& mismatches) {
    // Each thread counts into an integer of its own and the counts are checked after both have
    // ended, so no lock is needed.
    mismatches = 0;
    for (int repeat = 0; repeat < 3; ++repeat) {
      for (std::size_t k = 0; k < inputs.size(); ++k) {
        // With 12 inputs one thread begins at 0 and the other at 11.
        const std::size_t i = reversed ? inputs.size() - 1 - k : k;
        if (!SameBits(LinkForms(inputs[i], Settings{}), serial[2 * i])) ++mismatches;
        if (!SameBits(LinkForms(inputs[i], symmetric), serial[2 * i + 1])) ++mismatches;
      }
    }
  };
  // The counts start at -1, so a thread that never ran its loop could not pass for one without
  // mismatches.
  int first = -1, second = -1;
  std::thread a([&] { runAll(false, first); });
  std::thread b([&] { runAll(true, second); });
  a.join();
  b.join();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
}

// What the point rules do to the input's points is a warning of the result, with the counts.
TEST(LinkForms, WarnsOfWhatThePointRulesDidToThePoints) {
  const auto spread = [](std::size_t n) {
    std::vector<double> points;
    // The points run from -3 up to but not including 3. For n = 500 they are 0.012 apart.
    for (std::size_t k = 0; k < n; ++k) points.push_back(-3.0 + 6.0 * k / n);
    return points;
  };
  const struct {
    const char* what;
    AbilitySection newThetas, oldThetas;
    const char* says;
  } cases[] = {
      {"sampled",
       {},
       {true, spread(500), {}},
       "Stocking-Lord: the 500 unweighted old-scale points are sampled down to 200 of equal "
       "weight (every 2nd from the first; 300 are left out)"},
      {"binned",
       {true, spread(30), {}},
       {true, spread(40), std::vector<double>(40, 1.0)},
       "Haebara: the 30 new-scale and 40 old-scale points are replaced by their frequencies on "
       "50 bins over [-5, 5], since the classic rule bins points unless both sections are "
       "weighted (the weights of the weighted one are not used)"},
      {"lone new section",
       {true, spread(7), {}},
       {},
       "Haebara: the $Theta_Distribution section's 7 points are not used"},
      {"lone new section for Stocking-Lord",
       {true, spread(7), {}},
       {},
       "Stocking-Lord: the $Theta_Distribution section's 7 points are not used: the classic rule "
       "reads the old scale's, so the default quadrature of 41 points serves"},
  };
  for (const auto& given : cases) {
    SCOPED_TRACE(given.what);
    // The input starts without sections, so the points of the case are the only ones the rules can
    // act on.
    LinkInput input = FiveItemInput(false);
    input.newThetas = given.newThetas;
    input.oldThetas = given.oldThetas;
    const LinkResult result = LinkForms(input, Settings{});
    bool found = false;
    for (const qz::InputProblem& warning : result.warnings) {
      // Searching backwards from position 0 can match at the start alone, so this tests whether
      // the message begins with the expected text. All warnings are searched, because one input
      // can give several, such as one for each curve method.
      found = found || warning.message.rfind(given.says, 0) == 0;
    }
    EXPECT_TRUE(found) << (result.warnings.empty() ? "no warning" : result.warnings[0].message);
  }
  // Weighted sections of equal length are used just as they are, so there is nothing to warn
  // about.
  EXPECT_TRUE(LinkForms(FiveItemInput(true), Settings{}).warnings.empty()) << "given points";
}

}  // namespace
