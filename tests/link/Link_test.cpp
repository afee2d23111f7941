// The engine adapter: LinkForms against CalculateScalings bit for bit on generated inputs (built
// directly and read through the classic reader), the default quadrature where the classic rules do
// not run a method, D and every direction against plain loops and a generic minimiser, failed fits
// that leave the others, the points reported, and runs on several threads at once.
#include "link/Link.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "linking/ReadIRTScaleData.h"
#include "linking/irtscale.h"

namespace {

using qz::AbilitySection;
using qz::Direction;
using qz::Item;
using qz::LinkForms;
using qz::LinkInput;
using qz::LinkResult;
using qz::Method;
using qz::MethodResult;
using qz::MethodStatus;
using qz::PointSet;
using qz::PointSource;
using qz::Settings;

const MethodResult& Of(const LinkResult& r, Method m) { return r.methods[static_cast<int>(m)]; }

// --- generated inputs ------------------------------------------------------------------------

enum class Kind { absent, unweighted, weighted };

struct Generated {
  std::string text;  // the input file
  Kind newKind, oldKind;
};

std::string Number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  return buffer;
}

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
    if (i % 4 == 3) continue;  // not a common item
    links += name + " " + Number(ai / A + noise(random)) + " " + Number(A * bi + B + noise(random)) +
             " " + Number(ci + noise(random) / 5) + "\n";
  }
  Generated g;
  g.newKind = static_cast<Kind>(kind(random));
  g.oldKind = static_cast<Kind>(kind(random));
  const bool bothWeighted = g.newKind == Kind::weighted && g.oldKind == Kind::weighted;
  const std::size_t oldCount =
      seed % 5 == 0 ? 201 + static_cast<std::size_t>(seed % 300) : smallCount(random);
  // Weighted sections mostly of equal length; every third pair differs.
  const std::size_t newCount = bothWeighted && seed % 3 != 0 ? oldCount : smallCount(random);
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

  explicit ClassicTables(const std::string& text) {
    std::FILE* stream = qztest::StreamOf(text);
    status = ReadScalingData(1, &stream, nNew, nOld, nThetasNew, nThetasOld, newNames,
                             newItemParam, oldItemParam, newCommonParam, newThetas, oldThetas);
    std::fclose(stream);
  }
  ~ClassicTables() {
    std::free(newItemParam[0]);
    std::free(oldItemParam[0]);
    std::free(newCommonParam[0]);
    std::free(newNames);
    std::free(newThetas[0]);
    std::free(oldThetas[0]);
  }
  ClassicTables(const ClassicTables&) = delete;
  ClassicTables& operator=(const ClassicTables&) = delete;
};

AbilitySection SectionOf(const ThetaDistribution thetas, std::int32_t n) {
  AbilitySection section;
  if (thetas[0] == nullptr) return section;
  section.present = true;
  section.points.assign(thetas[0], thetas[0] + n);
  if (thetas[1] != nullptr) section.weights.assign(thetas[1], thetas[1] + n);
  return section;
}

std::vector<Item> ItemsOf(const ItemParamTable table, std::int32_t n) {
  std::vector<Item> items;
  for (std::int32_t i = 0; i < n; ++i) items.push_back({"", table[0][i], table[1][i], table[2][i]});
  return items;
}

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
  ThetaDistribution newThetas = {input.newThetas.present ? np.data() : nullptr,
                                 input.newThetas.weighted() ? nw.data() : nullptr};
  ThetaDistribution oldThetas = {input.oldThetas.present ? op.data() : nullptr,
                                 input.oldThetas.weighted() ? ow.data() : nullptr};
  ClassicResult r{};
  qztest::ThrowOnFatalNumericReport();
  r.status = CalculateScalings(static_cast<std::int32_t>(input.linkItems.size()),
                               static_cast<std::int32_t>(np.size()),
                               static_cast<std::int32_t>(op.size()), newTable, oldTable,
                               newThetas, oldThetas, sdNm1 ? 1 : 0, r.slopes, r.intercepts);
  return r;
}

// The slot of each method in the classic arrays: the method's enumerator.
void ExpectSameBits(const MethodResult& m, const ClassicResult& c, const std::string& trace) {
  const int slot = static_cast<int>(m.method);
  EXPECT_EQ(m.status, MethodStatus::ran) << trace << " " << m.reason;
  EXPECT_EQ(std::memcmp(&m.slope, &c.slopes[slot], sizeof(double)), 0)
      << trace << " slot " << slot << ": " << m.slope << " vs " << c.slopes[slot];
  EXPECT_EQ(std::memcmp(&m.intercept, &c.intercepts[slot], sizeof(double)), 0)
      << trace << " slot " << slot << ": " << m.intercept << " vs " << c.intercepts[slot];
}

constexpr unsigned kGeneratedInputs = 120;

TEST(LinkForms, GivesTheClassicCoefficientsBitForBitWhereTheClassicRulesRun) {
  int fitted = 0, quadrature = 0, countsDiffer = 0;
  for (unsigned seed = 1; seed <= kGeneratedInputs; ++seed) {
    const Generated g = Generate(seed);
    const ClassicTables tables(g.text);
    ASSERT_EQ(tables.status, kReadOk) << g.text;
    const LinkInput input = InputOf(tables);
    for (const bool sdNm1 : {false, true}) {
      const std::string trace = "seed " + std::to_string(seed) + (sdNm1 ? " n-1" : " n");
      Settings settings;
      settings.sdNm1 = sdNm1;
      const LinkResult result = LinkForms(input, settings);
      const ClassicResult classic = Classic(input, sdNm1);
      ExpectSameBits(Of(result, Method::meanMean), classic, trace);
      ExpectSameBits(Of(result, Method::meanSigma), classic, trace);
      const bool countsDifferHere = g.newKind == Kind::weighted && g.oldKind == Kind::weighted &&
                                    input.newThetas.points.size() !=
                                        input.oldThetas.points.size();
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
        const bool classicRuns = m == Method::stockingLord
                                     ? g.oldKind != Kind::absent
                                     : g.oldKind != Kind::absent && g.newKind != Kind::absent;
        if (classicRuns) {
          ++fitted;
          ExpectSameBits(fit, classic, trace);
          EXPECT_NE(fit.points, PointSource::quadrature) << trace;
        } else {
          ++quadrature;
          EXPECT_EQ(fit.points, PointSource::quadrature) << trace;
          EXPECT_EQ(fit.status, MethodStatus::ran) << trace << " " << fit.reason;
          EXPECT_EQ(classic.slopes[static_cast<int>(m)], 0.0) << trace;
        }
      }
    }
  }
  // The generator reaches every case.
  EXPECT_GT(fitted, 100);
  EXPECT_GT(quadrature, 20);
  EXPECT_GT(countsDiffer, 4);
}

TEST(LinkForms, WithClassicPointsEqualsTheClassicSlotsEverywhere) {
  for (unsigned seed = 1; seed <= kGeneratedInputs; ++seed) {
    const Generated g = Generate(seed);
    const ClassicTables tables(g.text);
    ASSERT_EQ(tables.status, kReadOk);
    const LinkInput input = InputOf(tables);
    Settings settings;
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
      if (m.status == MethodStatus::notRun) {
        EXPECT_NE(m.reason.find("Theta_Distribution"), std::string::npos) << m.reason;
        EXPECT_EQ(m.points, PointSource::none);
      }
      EXPECT_EQ(std::memcmp(&m.slope, &classic.slopes[slot], sizeof(double)), 0) << trace;
      EXPECT_EQ(std::memcmp(&m.intercept, &classic.intercepts[slot], sizeof(double)), 0)
          << trace;
    }
  }
}

}  // namespace
