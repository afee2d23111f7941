// The characteristic-curve driver: the four method codes of scaleTransform, the equal-weight
// sample of method 2 and the grid binning of method 4 (observed through fits that must agree bit
// for bit with fits on hand-prepared points and weights), and, end to end through the real qz,
// which method fills the Stocking-Lord and Haebara columns for each combination of ability
// sections.
#include "Numeric/IRT_scaling/scaleTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Numeric/IRT_scaling/StockingLoss.h"
#include "Numeric/IRT_scaling/symetricInt.h"
#include "Numeric/num_recipes/nrutil.h"
#include "TestSupport.h"

namespace {

using qztest::Carried;
using qztest::MeanMean;
using Items = qztest::Form;

// A numeric dead end inside the minimiser throws, so that only the test at fault fails.
const bool kThrowsOnFatal = (qztest::ThrowOnFatalNumericReport(), true);

struct Inputs {
  Items x, y;
  std::vector<double> thetaNew, wNew, thetaOld, wOld;
};

// Weighted points on both scales, nine each, weights unnormalised and different on the two.
Inputs WeightedInputs(const Items& y) {
  Inputs in;
  in.x = qztest::NewForm();
  in.y = y;
  in.thetaNew = {-3.2, -2.4, -1.6, -0.8, 0.0, 0.8, 1.6, 2.4, 3.2};
  in.wNew = {0.03, 0.2, 0.7, 1.4, 1.8, 1.3, 0.8, 0.25, 0.05};
  in.thetaOld = {-2.9, -2.1, -1.3, -0.5, 0.2, 0.9, 1.7, 2.5, 3.3};
  in.wOld = {0.06, 0.3, 0.9, 1.5, 1.7, 1.2, 0.6, 0.2, 0.02};
  return in;
}

OneBasedArray View(const std::vector<double>& v) {
  return OneBasedArray{v.empty() ? nullptr : v.data()};
}

struct Result {
  std::int16_t status;
  double slope, intercept;
};

Result Transform(std::int16_t method, const Inputs& in, std::int32_t nWork, double slope,
                 double intercept) {
  Result r{-1, slope, intercept};
  r.status = scaleTransform(
      method, static_cast<std::int32_t>(in.x.a.size()),
      static_cast<std::int32_t>(in.thetaNew.size()), static_cast<std::int32_t>(in.thetaOld.size()),
      nWork, View(in.x.a), View(in.x.b), View(in.x.c), View(in.y.a), View(in.y.b), View(in.y.c),
      View(in.thetaNew), View(in.thetaOld), View(in.wNew), View(in.wOld), r.slope, r.intercept);
  return r;
}

// nWork as the driver passes it for each method.
std::int32_t DriverWork(std::int16_t method, const Inputs& in) {
  if (method == stockingSampled) return 200;
  if (method == haebaraGrid) return 50;
  return static_cast<std::int32_t>(in.thetaOld.size());
}

// The minimiser stops by its step test (every coordinate moved less than 6e-6 relative to
// max(|p|, 1)) or its gradient test (|g| max(|p|, 1) / max(F, 1) < 1e-10); after its superlinear
// last steps the distance left to the minimum is below the last step, so within the step
// tolerance. 1e-5 on coefficients of order 1 bounds it generously, while a wrong criterion, wrong
// points or swapped coefficients move the fit by 1e-3 or more.
constexpr double kFitTolerance = 1e-5;

TEST(scaleTransform, UnknownMethodCodesAreRejected) {
  const Inputs in = WeightedInputs(qztest::NoisyOldForm());
  for (std::int16_t method : {0, 5, -1, 99}) {
    const Result r = Transform(method, in, 9, 1.37, -0.21);
    EXPECT_EQ(r.status, 1) << "method " << method;
    EXPECT_EQ(r.slope, 1.37) << "method " << method;
    EXPECT_EQ(r.intercept, -0.21) << "method " << method;
  }
}

TEST(scaleTransform, EveryMethodRecoversAnExactTransformation) {
  // Exactly carried items make both criteria 0 at (A0, B0), whatever the points and weights.
  const double A0 = 1.15, B0 = 0.3;
  const Inputs in = WeightedInputs(Carried(qztest::NewForm(), A0, B0));
  double mmSlope, mmIntercept;
  MeanMean(in.x, in.y, mmSlope, mmIntercept);
  struct Start {
    double slope, intercept;
  };
  for (std::int16_t method : {stockingGiven, stockingSampled, haebaraGiven, haebaraGrid}) {
    for (const Start& s : {Start{mmSlope, mmIntercept}, Start{1.0, 0.0}}) {
      const Result r = Transform(method, in, DriverWork(method, in), s.slope, s.intercept);
      EXPECT_EQ(r.status, 0) << "method " << method;
      EXPECT_NEAR(r.slope, A0, kFitTolerance) << "method " << method << " start " << s.slope;
      EXPECT_NEAR(r.intercept, B0, kFitTolerance) << "method " << method << " start " << s.slope;
    }
  }
}

TEST(scaleTransform, GivenPointsStockingLordIsTheFitOnTheOldPointsAndWeights) {
  // Method 1 hands the fit the old points and weights and the columns from their first element,
  // and the incoming slope and intercept as its start: the result is bit for bit that of the fit
  // called on the same arrays.
  const Inputs in = WeightedInputs(qztest::NoisyOldForm());
  const Result r = Transform(stockingGiven, in, 9, 1.0, 0.0);
  const double* const newColumns[3] = {in.x.a.data(), in.x.b.data(), in.x.c.data()};
  const double* const oldColumns[3] = {in.y.a.data(), in.y.b.data(), in.y.c.data()};
  double slope = 1.0, intercept = 0.0;
  ASSERT_EQ(StockingScaleTrans(5, 9, newColumns, oldColumns, in.thetaOld.data(), in.wOld.data(),
                               slope, intercept),
            0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.slope, slope);
  EXPECT_EQ(r.intercept, intercept);
  // The data are not exactly related: the fit moved away from the start.
  EXPECT_GT(std::fabs(slope - 1.0) + std::fabs(intercept), 1e-3);
}

TEST(scaleTransform, SampledStockingLordTakesEveryStrideThPointWithEqualWeights) {
  // n = min(200, nTheta) points, stride nTheta / n, the first at index 0, each weighing 1 / n.
  // The sampled positions hold spread-out points in no particular order and every other
  // position a wild point (and the given weights are wild too): the fit must be bit for bit the
  // method-1 fit on the expected sample with weights 1 / n.
  struct Case {
    int nTheta, expectedN, expectedStride;
  };
  // 1000: points 1, 6, ..., 996; 450: points 1, 3, ..., 399, and 400 to 450 are never read;
  // 150: every point; 1: that point with weight 1.
  const Case cases[] = {{1000, 200, 5}, {450, 200, 2}, {150, 150, 1}, {1, 1, 1}};
  for (const Case& k : cases) {
    Inputs sampled = WeightedInputs(qztest::NoisyOldForm());
    sampled.thetaOld.assign(k.nTheta, 3.9);
    sampled.wOld.assign(k.nTheta, 7.0);
    Inputs expected = sampled;
    expected.thetaOld.clear();
    for (int j = 0; j < k.expectedN; ++j) {
      const double point = -3.0 + 6.0 * std::fmod(0.4 + j * 0.6180339887, 1.0);
      sampled.thetaOld[j * k.expectedStride] = point;
      expected.thetaOld.push_back(point);
    }
    expected.wOld.assign(k.expectedN, 1.0 / k.expectedN);

    const Result r = Transform(stockingSampled, sampled, 200, 1.0, 0.0);
    const Result reference = Transform(stockingGiven, expected, k.expectedN, 1.0, 0.0);
    EXPECT_EQ(r.status, 0) << "nTheta " << k.nTheta;
    EXPECT_EQ(reference.status, 0) << "nTheta " << k.nTheta;
    EXPECT_EQ(r.slope, reference.slope) << "nTheta " << k.nTheta;
    EXPECT_EQ(r.intercept, reference.intercept) << "nTheta " << k.nTheta;
    // The wild points would have pulled the fit elsewhere.
    Inputs all = sampled;
    all.wOld.assign(k.nTheta, 1.0 / k.nTheta);
    if (k.nTheta != k.expectedN) {
      const Result everyPoint = Transform(stockingGiven, all, k.nTheta, 1.0, 0.0);
      EXPECT_GT(std::fabs(everyPoint.slope - r.slope), 1e-4) << "nTheta " << k.nTheta;
    }
  }
}

TEST(scaleTransform, SampledStockingLordWithoutPointsLeavesTheStart) {
  // No old points give an empty sample: the criterion is identically 0 and the start comes back.
  Inputs in = WeightedInputs(qztest::NoisyOldForm());
  in.thetaOld.clear();
  in.wOld.clear();
  const Result r = Transform(stockingSampled, in, 200, 1.37, -0.21);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.slope, 1.37);
  EXPECT_EQ(r.intercept, -0.21);
}

// Installs the given points and weights of both scales as the Haebara working set.
void InstallWorkingSet(const Inputs& in) {
  LoadHaebaraCriterion(static_cast<std::int32_t>(in.x.a.size()),
                       static_cast<std::int32_t>(in.thetaOld.size()), View(in.x.a), View(in.x.b),
                       View(in.x.c), View(in.y.a), View(in.y.b), View(in.y.c), View(in.thetaNew),
                       View(in.wNew), View(in.thetaOld), View(in.wOld));
}

// Newton's method on the Haebara gradient (checked against the criterion in its own tests), its
// Jacobian by central differences. Started at the fit, it settles on the minimum next to it.
bool HaebaraMinimum(double& A, double& B) {
  const double h = 1e-6;
  for (int iteration = 0; iteration < 60; ++iteration) {
    double p[3] = {0.0, B, A}, g[3], gBp[3], gBm[3], gAp[3], gAm[3];
    DsymetricInt(p, g);
    double q[3] = {0.0, B + h, A};
    DsymetricInt(q, gBp);
    q[1] = B - h;
    DsymetricInt(q, gBm);
    q[1] = B;
    q[2] = A + h;
    DsymetricInt(q, gAp);
    q[2] = A - h;
    DsymetricInt(q, gAm);
    const double hBB = (gBp[1] - gBm[1]) / (2 * h), hAB = (gAp[1] - gAm[1]) / (2 * h);
    const double hBA = (gBp[2] - gBm[2]) / (2 * h), hAA = (gAp[2] - gAm[2]) / (2 * h);
    const double det = hBB * hAA - hAB * hBA;
    if (!(hBB > 0.0 && det > 0.0)) return false;
    const double stepB = (hAA * g[1] - hAB * g[2]) / det;
    const double stepA = (hBB * g[2] - hBA * g[1]) / det;
    B -= stepB;
    A -= stepA;
    if (std::fabs(stepA) < 1e-14 && std::fabs(stepB) < 1e-14) return true;
  }
  return false;
}

TEST(scaleTransform, GivenPointsHaebaraReachesTheMinimumOverBothScales) {
  const Inputs in = WeightedInputs(qztest::NoisyOldForm());
  double mmSlope, mmIntercept;
  MeanMean(in.x, in.y, mmSlope, mmIntercept);
  struct Start {
    double slope, intercept;
  };
  for (const Start& s : {Start{mmSlope, mmIntercept}, Start{1.0, 0.0}, Start{0.7, 0.6}}) {
    const Result r = Transform(haebaraGiven, in, 9, s.slope, s.intercept);
    ASSERT_EQ(r.status, 0);
    InstallWorkingSet(in);
    double A = r.slope, B = r.intercept;
    ASSERT_TRUE(HaebaraMinimum(A, B)) << "start " << s.slope;
    EXPECT_NEAR(r.slope, A, kFitTolerance) << "start " << s.slope;
    EXPECT_NEAR(r.intercept, B, kFitTolerance) << "start " << s.slope;
    EXPECT_GT(std::fabs(A - s.slope) + std::fabs(B - s.intercept), 1e-3) << "start " << s.slope;
  }
}

TEST(scaleTransform, GivenPointsHaebaraIgnoresACommonFactorOfTheWeights) {
  const Inputs in = WeightedInputs(qztest::NoisyOldForm());
  const Result reference = Transform(haebaraGiven, in, 9, 1.0, 0.0);
  for (double factor : {0.02, 3.0, 400.0}) {
    Inputs scaled = in;
    for (double& w : scaled.wNew) w *= factor;
    for (double& w : scaled.wOld) w *= factor;
    const Result r = Transform(haebaraGiven, scaled, 9, 1.0, 0.0);
    EXPECT_EQ(r.status, 0);
    EXPECT_NEAR(r.slope, reference.slope, kFitTolerance) << "factor " << factor;
    EXPECT_NEAR(r.intercept, reference.intercept, kFitTolerance) << "factor " << factor;
  }
}

// Node of grid bin i of 50 on [-5, 5]: the midpoint a + (i - 0.5) h with h = (b - a) / 50.
double GridNode(int i) { return -5.0 + (i - 0.5) * ((5.0 - -5.0) / 50); }

TEST(scaleTransform, GridHaebaraIsTheGivenPointsFitOnTheBinnedDistributions) {
  // Bins hold the points above their lower edge and at most their upper edge; bin 1 also takes
  // every point at or below -5 and bin 50 every point above 5. By hand:
  //   -7 -> bin 1, 9 -> bin 50, -4.79 -> bin 2, -1.0 (on edge 20) -> bin 20,
  //   -0.9 -> bin 21, 0.1 -> bin 26, 2.1 -> bin 36.
  // Method 4 must then be the method-3 fit on the 50 nodes with the bins' relative frequencies,
  // bit for bit, since the same working set results; the given weights are wild and not read.
  struct Bin {
    int bin, count;
  };
  struct Case {
    std::vector<double> thetaNew;
    std::vector<Bin> binsNew;
    std::vector<double> thetaOld;
    std::vector<Bin> binsOld;
  };
  const Case cases[] = {
      {{-7.0, 9.0, -4.79, -1.0},
       {{1, 1}, {50, 1}, {2, 1}, {20, 1}},
       {-0.9, -0.9, 0.1, 2.1},
       {{21, 2}, {26, 1}, {36, 1}}},
      {{-0.9, -0.9, 0.1, 2.1},
       {{21, 2}, {26, 1}, {36, 1}},
       {-7.0, 9.0, -4.79, -1.0, -1.0, 0.1},
       {{1, 1}, {50, 1}, {2, 1}, {20, 2}, {26, 1}}},
      {{-1.75, -0.63, 0.21, 0.27, 1.45},
       {{17, 1}, {22, 1}, {27, 2}, {33, 1}},
       {-2.13, -1.0, -0.9, 0.5, 1.9, 3.05},
       {{15, 1}, {20, 1}, {21, 1}, {28, 1}, {35, 1}, {41, 1}}},
  };
  for (const Case& k : cases) {
    Inputs raw = WeightedInputs(qztest::NoisyOldForm());
    raw.thetaNew = k.thetaNew;
    raw.thetaOld = k.thetaOld;
    raw.wNew.assign(k.thetaNew.size(), 7.0);
    raw.wOld.assign(k.thetaOld.size(), 7.0);

    Inputs binned = raw;
    binned.thetaNew.assign(50, 0.0);
    binned.thetaOld.assign(50, 0.0);
    binned.wNew.assign(50, 0.0);
    binned.wOld.assign(50, 0.0);
    for (int i = 1; i <= 50; ++i) binned.thetaNew[i - 1] = binned.thetaOld[i - 1] = GridNode(i);
    const double nNew = static_cast<double>(k.thetaNew.size());
    const double nOld = static_cast<double>(k.thetaOld.size());
    for (const Bin& b : k.binsNew) binned.wNew[b.bin - 1] = b.count / nNew;
    for (const Bin& b : k.binsOld) binned.wOld[b.bin - 1] = b.count / nOld;

    const Result r = Transform(haebaraGrid, raw, 50, 1.0, 0.0);
    const Result reference = Transform(haebaraGiven, binned, 50, 1.0, 0.0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(reference.status, 0);
    EXPECT_EQ(r.slope, reference.slope) << "first new point " << k.thetaNew[0];
    EXPECT_EQ(r.intercept, reference.intercept) << "first new point " << k.thetaNew[0];
  }
}

// ---- End to end through qz ----------------------------------------------------------------

struct Distribution {
  std::vector<double> points, weights;  // no weights: a one-column section
};

std::string Number(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);  // read back to the same double
  return buffer;
}

std::string InputText(const Items& x, const Items& y, const Distribution* thetaNew,
                      const Distribution* thetaOld) {
  std::ostringstream text;
  text << "Two forms with five common items\n$Item_Parameters\n";
  for (std::size_t i = 0; i < x.a.size(); ++i) {
    text << "M0" << i + 1 << " " << Number(x.a[i]) << " " << Number(x.b[i]) << " " << Number(x.c[i])
         << "\n";
  }
  text << "$Link_Item_Parameters\n";
  for (std::size_t i = 0; i < y.a.size(); ++i) {
    text << "M0" << i + 1 << " " << Number(y.a[i]) << " " << Number(y.b[i]) << " " << Number(y.c[i])
         << "\n";
  }
  const std::pair<const char*, const Distribution*> sections[] = {
      {"$Theta_Distribution\n", thetaNew}, {"$Link_Theta_Distribution\n", thetaOld}};
  for (const auto& [header, d] : sections) {
    if (d == nullptr) continue;
    text << header;
    for (std::size_t k = 0; k < d->points.size(); ++k) {
      text << Number(d->points[k]);
      if (!d->weights.empty()) text << " " << Number(d->weights[k]);
      text << "\n";
    }
  }
  return text.str();
}

// A coefficient as the report prints it, without the field's leading blanks.
std::string Field(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%10.6lf", v);
  std::string s = buffer;
  return s.substr(s.find_first_not_of(' '));
}

// The whitespace-separated fields of report line `number` (1-based).
std::vector<std::string> ReportLine(const std::string& report, int number) {
  std::istringstream lines(report);
  std::string line;
  int read = 0;
  while (read < number && std::getline(lines, line)) ++read;
  if (read < number) return {};
  std::istringstream words(line);
  std::vector<std::string> fields;
  for (std::string w; words >> w;) fields.push_back(w);
  return fields;
}

// What one run printed in its coefficient lines: {label, Stocking-Lord, Haebara, Mean/Mean,
// Mean/Sigma} for line 19 (intercepts) and line 20 (slopes).
struct Printed {
  std::vector<std::string> intercepts, slopes;
};

Printed RunReport(const std::string& input) {
  qztest::TempDir dir;
  const std::string path = dir.Write("forms.txt", input);
  const qztest::RunResult run = qztest::RunQz({path}, "", "", 20);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  Printed printed{ReportLine(run.out, 19), ReportLine(run.out, 20)};
  EXPECT_EQ(printed.intercepts.size(), 5u) << run.out;
  EXPECT_EQ(printed.slopes.size(), 5u) << run.out;
  if (printed.intercepts.size() != 5u || printed.slopes.size() != 5u) {
    printed.intercepts.assign(5, "?");
    printed.slopes.assign(5, "?");
  }
  return printed;
}

// The slot a method fills, computed in this process from the Mean/Mean start, as the report
// prints it; "0.000000" when the method does not run.
struct Expected {
  std::string intercept = "0.000000", slope = "0.000000";
};

Expected InProcess(std::int16_t method, const Items& x, const Items& y,
                   const Distribution* thetaNew, const Distribution* thetaOld, std::int32_t nWork,
                   bool passWeights) {
  Inputs in;
  in.x = x;
  in.y = y;
  if (thetaNew != nullptr) in.thetaNew = thetaNew->points;
  if (thetaOld != nullptr) in.thetaOld = thetaOld->points;
  if (passWeights && thetaNew != nullptr) in.wNew = thetaNew->weights;
  if (passWeights && thetaOld != nullptr) in.wOld = thetaOld->weights;
  double slope, intercept;
  MeanMean(x, y, slope, intercept);
  const Result r = Transform(method, in, nWork, slope, intercept);
  EXPECT_EQ(r.status, 0) << "method " << method;
  Expected e;
  e.intercept = Field(r.intercept);
  e.slope = Field(r.slope);
  return e;
}

void ExpectColumns(const Printed& printed, const Items& x, const Items& y,
                   const Expected& stockingLord, const Expected& haebara) {
  EXPECT_EQ(printed.intercepts[0], "Intercept");
  EXPECT_EQ(printed.slopes[0], "Slope");
  EXPECT_EQ(printed.intercepts[1], stockingLord.intercept);
  EXPECT_EQ(printed.slopes[1], stockingLord.slope);
  EXPECT_EQ(printed.intercepts[2], haebara.intercept);
  EXPECT_EQ(printed.slopes[2], haebara.slope);
  // The fits start where the report's Mean/Mean column says.
  double slope, intercept;
  MeanMean(x, y, slope, intercept);
  EXPECT_EQ(printed.intercepts[3], Field(intercept));
  EXPECT_EQ(printed.slopes[3], Field(slope));
}

const Distribution kWeightedNew{{-3.0, -2.0, -1.0, 0.0, 1.0, 2.0, 3.0},
                                {0.01, 0.07, 0.24, 0.36, 0.23, 0.07, 0.02}};
const Distribution kWeightedOld{{-2.7, -1.9, -0.8, 0.1, 1.2, 2.1, 2.9},
                                {0.02, 0.09, 0.26, 0.33, 0.21, 0.07, 0.02}};
const Distribution kWeightedOldSix{{-2.5, -1.5, -0.5, 0.5, 1.5, 2.5},
                                   {0.03, 0.14, 0.33, 0.31, 0.15, 0.04}};
const Distribution kUnweightedNew{{-2.2, -1.4, -0.9, -0.3, 0.2, 0.6, 1.1, 1.8, 2.6}, {}};
// 450 unweighted old points in no order: more than the 200 that the Stocking-Lord sample takes.
Distribution UnweightedOld() {
  Distribution d;
  for (int k = 0; k < 450; ++k)
    d.points.push_back(-3.0 + 6.0 * std::fmod(0.37 + k * 0.6180339887, 1.0));
  return d;
}
const Distribution kUnweightedOld = UnweightedOld();

TEST(scaleTransform, ReportWithoutAbilitySectionsHasZeroCurveColumns) {
  const Items x = qztest::NewForm(), y = qztest::NoisyOldForm();
  const Printed printed = RunReport(InputText(x, y, nullptr, nullptr));
  ExpectColumns(printed, x, y, Expected{}, Expected{});
}

TEST(scaleTransform, ReportWithOnlyTheOldDistributionFitsStockingLordAlone) {
  // Weighted: method 1 on the given points; unweighted: method 2 with at most 200 points.
  const Items x = qztest::NewForm(), y = qztest::NoisyOldForm();
  {
    SCOPED_TRACE("weighted");
    const Printed printed = RunReport(InputText(x, y, nullptr, &kWeightedOld));
    ExpectColumns(printed, x, y, InProcess(stockingGiven, x, y, nullptr, &kWeightedOld, 7, true),
                  Expected{});
  }
  {
    SCOPED_TRACE("unweighted");
    const Printed printed = RunReport(InputText(x, y, nullptr, &kUnweightedOld));
    ExpectColumns(printed, x, y,
                  InProcess(stockingSampled, x, y, nullptr, &kUnweightedOld, 200, false),
                  Expected{});
  }
}

TEST(scaleTransform, ReportWithOnlyTheNewDistributionFitsNeither) {
  const Items x = qztest::NewForm(), y = qztest::NoisyOldForm();
  for (const Distribution* d : {&kWeightedNew, &kUnweightedNew}) {
    const Printed printed = RunReport(InputText(x, y, d, nullptr));
    ExpectColumns(printed, x, y, Expected{}, Expected{});
  }
}

TEST(scaleTransform, ReportWithBothWeightedEqualCountsUsesTheGivenPoints) {
  const Items x = qztest::NewForm(), y = qztest::NoisyOldForm();
  const Printed printed = RunReport(InputText(x, y, &kWeightedNew, &kWeightedOld));
  ExpectColumns(printed, x, y, InProcess(stockingGiven, x, y, nullptr, &kWeightedOld, 7, true),
                InProcess(haebaraGiven, x, y, &kWeightedNew, &kWeightedOld, 7, true));
}

TEST(scaleTransform, ReportWithOneWeightedDistributionBinsBothOntoTheGrid) {
  const Items x = qztest::NewForm(), y = qztest::NoisyOldForm();
  {
    SCOPED_TRACE("new weighted, old not");
    const Printed printed = RunReport(InputText(x, y, &kWeightedNew, &kUnweightedOld));
    ExpectColumns(printed, x, y,
                  InProcess(stockingSampled, x, y, nullptr, &kUnweightedOld, 200, false),
                  InProcess(haebaraGrid, x, y, &kWeightedNew, &kUnweightedOld, 50, false));
  }
  {
    SCOPED_TRACE("old weighted, new not");
    const Printed printed = RunReport(InputText(x, y, &kUnweightedNew, &kWeightedOld));
    ExpectColumns(printed, x, y, InProcess(stockingGiven, x, y, nullptr, &kWeightedOld, 7, true),
                  InProcess(haebaraGrid, x, y, &kUnweightedNew, &kWeightedOld, 50, false));
  }
}

TEST(scaleTransform, ReportWithBothWeightedDifferentCountsFailsAndKeepsTheOutputFile) {
  const Items x = qztest::NewForm(), y = qztest::NoisyOldForm();
  qztest::TempDir dir;
  const std::string input =
      dir.Write("forms.txt", InputText(x, y, &kWeightedNew, &kWeightedOldSix));
  const std::string output = dir.Write("out.txt", "an earlier report\n");
  const qztest::RunResult run = qztest::RunQz({input, output}, "", "", 20);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Error in calculating item parameter scalings.\n");
  EXPECT_EQ(qztest::ReadFile(output), "an earlier report\n");
}

}  // namespace
