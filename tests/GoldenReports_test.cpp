// End-to-end guard of the fitted digits: qz's report on the shipped full example and on generated
// inputs of every characteristic-curve method (Stocking-Lord on given or sampled points, Haebara
// on given points or on the grid) must equal its pinned bytes in tests/golden/. Each pinned
// report is also checked against an independent fit computed here (the criteria as plain loops
// over their definitions, minimised by Nelder-Mead from the Mean/Mean start), so the pinned digits
// are known to be the minimum and not merely what the program once printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using qztest::ReadFile;
using qztest::RunQz;
using qztest::SourcePath;
using qztest::SplitLines;

// Same tolerance argument as the fit tests: the minimiser stops within its step tolerance 6e-6 of
// the minimum, and the report rounds to 5e-7; a wrong method, wrong points or an early stop moves
// the coefficients by 1e-3 or more.
constexpr double kFitTolerance = 1e-5;
// Stocking-Lord without weights: at most this many old points, equally weighted.
constexpr std::size_t kSampleSize = 200;
// Haebara with a distribution without weights: this many bins over [-5, 5].
constexpr int kGridBins = 50;
constexpr double kGridLow = -5.0;
constexpr double kGridHigh = 5.0;
constexpr double kScale = 1.7;

struct Item {
  std::string name;
  double a, b, c;
};

struct Distribution {
  std::vector<double> point, weight;  // weight empty for a one-column section
  bool present() const { return !point.empty(); }
  bool weighted() const { return !weight.empty(); }
};

// What the fits read from an input: the link items lined up with their new-form namesakes.
struct LinkingInput {
  std::vector<Item> newItems, linkItems;
  std::vector<Item> newCommon;  // row i: the first new item named as link row i
  Distribution newThetas, oldThetas;
};

// A plain reading of the input: sections by their full keyword, rows split on white space.
LinkingInput ParseInput(const std::string& text) {
  LinkingInput in;
  std::string section;
  for (const std::string& line : SplitLines(text)) {
    if (!line.empty() && line[0] == '$') {
      std::istringstream header(line.substr(1));
      header >> section;
      continue;
    }
    std::istringstream row(line);
    if (section == "Item_Parameters" || section == "Link_Item_Parameters") {
      Item item;
      row >> item.name >> item.a >> item.b >> item.c;
      (section == "Item_Parameters" ? in.newItems : in.linkItems).push_back(item);
    } else if (section == "Theta_Distribution" || section == "Link_Theta_Distribution") {
      Distribution& d = section == "Theta_Distribution" ? in.newThetas : in.oldThetas;
      double point, weight;
      row >> point;
      d.point.push_back(point);
      if (row >> weight) d.weight.push_back(weight);
    }
  }
  for (const Item& link : in.linkItems) {
    const auto match = std::find_if(in.newItems.begin(), in.newItems.end(),
                                    [&](const Item& item) { return item.name == link.name; });
    EXPECT_NE(match, in.newItems.end()) << link.name;
    if (match != in.newItems.end()) in.newCommon.push_back(*match);
  }
  return in;
}

double Probability(double theta, double a, double b, double c) {
  return c + (1.0 - c) / (1.0 + std::exp(-kScale * a * (theta - b)));
}

// The weighted points a criterion sums over.
struct Points {
  std::vector<double> point, weight;
};

Points Given(const Distribution& d) { return {d.point, d.weight}; }

// Every stride-th point, stride = N / n with n = min(200, N), each weighing 1 / n.
Points Sampled(const Distribution& d) {
  const std::size_t n = std::min(kSampleSize, d.point.size());
  const std::size_t stride = d.point.size() / n;
  Points p;
  for (std::size_t k = 0; k < n; ++k) {
    p.point.push_back(d.point[k * stride]);
    p.weight.push_back(1.0 / static_cast<double>(n));
  }
  return p;
}

// Bin midpoints and relative frequencies: a point goes to the first bin whose upper edge it does
// not exceed, everything above the grid to the last bin.
Points Binned(const Distribution& d) {
  const double width = (kGridHigh - kGridLow) / kGridBins;
  Points p;
  std::vector<double> count(kGridBins, 0.0);
  for (double t : d.point) {
    int bin = 0;
    while (bin < kGridBins - 1 && t > kGridLow + (bin + 1) * width) ++bin;
    count[bin] += 1.0;
  }
  for (int bin = 0; bin < kGridBins; ++bin) {
    p.point.push_back(kGridLow + (bin + 0.5) * width);
    p.weight.push_back(count[bin] / static_cast<double>(d.point.size()));
  }
  return p;
}

// sum_k w_k (T_old(t_k) - T_new(t_k; carried by A, B))^2.
double StockingLord(const LinkingInput& in, const Points& old, double A, double B) {
  double F = 0.0;
  for (std::size_t k = 0; k < old.point.size(); ++k) {
    double gap = 0.0;
    for (std::size_t i = 0; i < in.linkItems.size(); ++i) {
      const Item& x = in.newCommon[i];
      const Item& y = in.linkItems[i];
      gap += Probability(old.point[k], y.a, y.b, y.c) -
             Probability(old.point[k], x.a / A, A * x.b + B, x.c);
    }
    F += old.weight[k] * gap * gap;
  }
  return F;
}

// New-scale points compare P(t; new) with P(A t + B; old), old-scale points P((t - B) / A; new)
// with P(t; old), item by item.
double Haebara(const LinkingInput& in, const Points& fresh, const Points& old, double A, double B) {
  double F = 0.0;
  for (std::size_t i = 0; i < in.linkItems.size(); ++i) {
    const Item& x = in.newCommon[i];
    const Item& y = in.linkItems[i];
    for (std::size_t k = 0; k < fresh.point.size(); ++k) {
      const double t = fresh.point[k];
      const double d = Probability(t, x.a, x.b, x.c) - Probability(A * t + B, y.a, y.b, y.c);
      F += fresh.weight[k] * d * d;
    }
    for (std::size_t k = 0; k < old.point.size(); ++k) {
      const double t = old.point[k];
      const double d = Probability((t - B) / A, x.a, x.b, x.c) - Probability(t, y.a, y.b, y.c);
      F += old.weight[k] * d * d;
    }
  }
  return F;
}

struct Coefficients {
  double slope, intercept;
};

// Mean/Mean: A = mean(a_new) / mean(a_old), B = mean(b_old) - A mean(b_new).
Coefficients MeanMeanStart(const LinkingInput& in) {
  double aNew = 0.0, aOld = 0.0, bNew = 0.0, bOld = 0.0;
  for (std::size_t i = 0; i < in.linkItems.size(); ++i) {
    aNew += in.newCommon[i].a;
    bNew += in.newCommon[i].b;
    aOld += in.linkItems[i].a;
    bOld += in.linkItems[i].b;
  }
  const double n = static_cast<double>(in.linkItems.size());
  const double A = (aNew / n) / (aOld / n);
  return {A, bOld / n - A * (bNew / n)};
}

// Nelder-Mead on f(A, B) from `start`, until the simplex is below 1e-11 across.
Coefficients NelderMead(const std::function<double(double, double)>& f, Coefficients start) {
  using Vertex = std::array<double, 3>;  // A, B, f
  std::array<Vertex, 3> s = {Vertex{start.slope, start.intercept, 0.0},
                             Vertex{start.slope + 0.05, start.intercept, 0.0},
                             Vertex{start.slope, start.intercept + 0.05, 0.0}};
  for (Vertex& v : s) v[2] = f(v[0], v[1]);
  auto at = [&](const Vertex& from, const Vertex& to, double t) {
    Vertex v{from[0] + t * (to[0] - from[0]), from[1] + t * (to[1] - from[1]), 0.0};
    v[2] = f(v[0], v[1]);
    return v;
  };
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::sort(s.begin(), s.end(), [](const Vertex& l, const Vertex& r) { return l[2] < r[2]; });
    const double size = std::max(std::fabs(s[2][0] - s[0][0]) + std::fabs(s[2][1] - s[0][1]),
                                 std::fabs(s[1][0] - s[0][0]) + std::fabs(s[1][1] - s[0][1]));
    if (size < 1e-11) break;
    const Vertex centre{(s[0][0] + s[1][0]) / 2, (s[0][1] + s[1][1]) / 2, 0.0};
    const Vertex reflected = at(s[2], centre, 2.0);
    if (reflected[2] < s[0][2]) {
      const Vertex expanded = at(s[2], centre, 3.0);
      s[2] = expanded[2] < reflected[2] ? expanded : reflected;
    } else if (reflected[2] < s[1][2]) {
      s[2] = reflected;
    } else {
      const Vertex contracted = at(s[2], centre, reflected[2] < s[2][2] ? 1.5 : 0.5);
      if (contracted[2] < std::min(reflected[2], s[2][2])) {
        s[2] = contracted;
      } else {
        s[1] = at(s[0], s[1], 0.5);
        s[2] = at(s[0], s[2], 0.5);
      }
    }
  }
  return {s[0][0], s[0][1]};
}

// The independent Stocking-Lord and Haebara fits; a method whose sections are missing gives 0, 0.
struct IndependentFits {
  Coefficients stockingLord{0.0, 0.0}, haebara{0.0, 0.0};
};

IndependentFits FitIndependently(const LinkingInput& in) {
  IndependentFits fits;
  const Coefficients start = MeanMeanStart(in);
  if (in.oldThetas.present()) {
    const Points old = in.oldThetas.weighted() ? Given(in.oldThetas) : Sampled(in.oldThetas);
    fits.stockingLord =
        NelderMead([&](double A, double B) { return StockingLord(in, old, A, B); }, start);
  }
  if (in.oldThetas.present() && in.newThetas.present()) {
    const bool given = in.oldThetas.weighted() && in.newThetas.weighted();
    const Points fresh = given ? Given(in.newThetas) : Binned(in.newThetas);
    const Points old = given ? Given(in.oldThetas) : Binned(in.oldThetas);
    fits.haebara =
        NelderMead([&](double A, double B) { return Haebara(in, fresh, old, A, B); }, start);
  }
  return fits;
}

// The Stocking-Lord and Haebara columns of a report's Intercept and Slope lines.
IndependentFits ReportedFits(const std::string& report) {
  IndependentFits fits;
  for (const std::string& line : SplitLines(report)) {
    std::istringstream row(line);
    std::string label;
    row >> label;
    if (label == "Intercept") row >> fits.stockingLord.intercept >> fits.haebara.intercept;
    if (label == "Slope") row >> fits.stockingLord.slope >> fits.haebara.slope;
  }
  return fits;
}

struct GoldenCase {
  const char* directory;  // of the input, relative to the source tree; qz runs there
  const char* input;
  const char* report;  // under tests/golden/
  // Method codes the input selects, for the messages: Stocking-Lord (1 given, 2 sampled) and
  // Haebara (3 given, 4 grid).
  int stockingMethod, haebaraMethod;
};

const GoldenCase kCases[] = {
    {"examples", "forms_full.txt", "forms_full.report", 1, 3},
    {"tests/golden", "given_both.txt", "given_both.report", 1, 3},
    {"tests/golden", "given_both_2000.txt", "given_both_2000.report", 1, 3},
    {"tests/golden", "sampled_grid.txt", "sampled_grid.report", 2, 4},
    {"tests/golden", "given_grid.txt", "given_grid.report", 1, 4},
    {"tests/golden", "sampled_grid_weighted_new.txt", "sampled_grid_weighted_new.report", 2, 4},
};

std::string Describe(const GoldenCase& k) {
  return std::string(k.input) + " (methods " + std::to_string(k.stockingMethod) + " and " +
         std::to_string(k.haebaraMethod) + ")";
}

TEST(GoldenReports, ReportsEqualTheirPinnedBytes) {
  for (const GoldenCase& k : kCases) {
    const std::string pinned = ReadFile(SourcePath(std::string("tests/golden/") + k.report));
    ASSERT_FALSE(pinned.empty()) << k.report;
    const qztest::RunResult run = RunQz({k.input}, "", SourcePath(k.directory));
    EXPECT_EQ(run.status, 0) << Describe(k);
    EXPECT_EQ(run.out, pinned) << Describe(k);
  }
}

TEST(GoldenReports, PinnedFitsAreTheMinimaOfTheCriteria) {
  for (const GoldenCase& k : kCases) {
    const LinkingInput in =
        ParseInput(ReadFile(SourcePath(std::string(k.directory) + "/" + k.input)));
    ASSERT_FALSE(in.linkItems.empty()) << k.input;
    const IndependentFits expected = FitIndependently(in);
    const IndependentFits reported =
        ReportedFits(ReadFile(SourcePath(std::string("tests/golden/") + k.report)));
    EXPECT_NEAR(reported.stockingLord.slope, expected.stockingLord.slope, kFitTolerance)
        << Describe(k);
    EXPECT_NEAR(reported.stockingLord.intercept, expected.stockingLord.intercept, kFitTolerance)
        << Describe(k);
    EXPECT_NEAR(reported.haebara.slope, expected.haebara.slope, kFitTolerance) << Describe(k);
    EXPECT_NEAR(reported.haebara.intercept, expected.haebara.intercept, kFitTolerance)
        << Describe(k);
    // Every input here is noisy: no fit may sit at the Mean/Mean start.
    const Coefficients start = MeanMeanStart(in);
    EXPECT_GT(std::fabs(expected.stockingLord.slope - start.slope), 1e-4) << Describe(k);
    EXPECT_GT(std::fabs(expected.haebara.slope - start.slope), 1e-4) << Describe(k);
  }
}

}  // namespace
