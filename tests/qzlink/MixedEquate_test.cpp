// qzlink --equate on forms given as item tables that mix dichotomous, graded-response and
// partial-credit items: the conversion against a plain bisection of the carried form's
// expected-score curve and an enumeration of every response pattern, the jackknife standard
// errors against leave-one-out runs of the command itself, the same bytes on every --jobs, and
// the old form that item tables imply.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../link/MixedFixtures.h"
#include "TestSupport.h"
#include "link/equating/Equipercentile.h"

namespace {

using nlohmann::json;

// The reference curves use this D while the command runs on its default, so the two must stay
// equal.
constexpr double kD = 1.7;
// For results that pass through a root search on theta. The distributions are plain sums of
// products and are held to the tighter bound below.
constexpr double kBisectionTolerance = 1e-9;
constexpr double kEnumerationTolerance = 1e-12;

// The worked example of the README: seven new-form items and eight old-form items, six of them
// common, of every model; the old form's are the new form's carried by about A = 1.1, B = 0.25.
const char* const kNewTable =
    "item,model,a,b,c,b1,b2,b3\n"
    "N01,3PL,1.10,-0.60,0.18,,,\n"
    "N02,2PL,0.85,0.40,,,,\n"
    "N03,GRM,1.20,,,-1.10,0.05,1.20\n"
    "N04,GPCM,0.75,,,-0.40,0.70,\n"
    "N05,PCM,1,,,0.20,-0.30,\n"
    "N06,3PL,1.30,0.90,0.15,,,\n"
    "N07,GRM,0.95,,,-0.50,0.80,\n";
// N06 is on the new form only, O08 and O09 on the old form only. Every row has seven commas, as
// the header does, with empty cells for the parameters its model lacks. The top score is 1 + 1 + 3
// + 2 + 2 + 2 + 1 + 3 = 15.
const char* const kOldTable =
    "item,model,a,b,c,b1,b2,b3\n"
    "N01,3PL,1.02,-0.43,0.17,,,\n"
    "N02,2PL,0.78,0.70,,,,\n"
    "N03,GRM,1.08,,,-0.97,0.31,1.55\n"
    "N04,GPCM,0.70,,,-0.18,1.04,\n"
    "N05,PCM,1,,,0.46,-0.07,\n"
    "N07,GRM,0.86,,,-0.31,1.15,\n"
    "O08,3PL,1.15,0.35,0.20,,,\n"
    "O09,GPCM,0.90,,,-0.80,0.10,0.90\n";
// The names in both tables. The jackknife leaves out one of these at a time, so the list must
// follow any change to the tables.
const char* const kCommon[] = {"N01", "N02", "N03", "N04", "N05", "N07"};

// The tables' items, as the test builds them itself.
std::vector<qz::Item> NewItems() {
  using qz::ItemModel;
  // Typed in rather than parsed from kNewTable, so a misread column shows up as a difference from
  // the command. A change to the table has to be made here too. Items with thresholds leave b and
  // c at 0 and hold their values in the last member.
  return {{"N01", 1.10, -0.60, 0.18, ItemModel::threePL},
          {"N02", 0.85, 0.40, 0.0, ItemModel::twoPL},
          {"N03", 1.20, 0.0, 0.0, ItemModel::grm, {-1.10, 0.05, 1.20}},
          {"N04", 0.75, 0.0, 0.0, ItemModel::gpcm, {-0.40, 0.70}},
          {"N05", 1.0, 0.0, 0.0, ItemModel::pcm, {0.20, -0.30}},
          {"N06", 1.30, 0.90, 0.15, ItemModel::threePL},
          {"N07", 0.95, 0.0, 0.0, ItemModel::grm, {-0.50, 0.80}}};
}
std::vector<qz::Item> OldItems() {
  using qz::ItemModel;
  // The same hand copy for kOldTable, in the same row order.
  return {{"N01", 1.02, -0.43, 0.17, ItemModel::threePL},
          {"N02", 0.78, 0.70, 0.0, ItemModel::twoPL},
          {"N03", 1.08, 0.0, 0.0, ItemModel::grm, {-0.97, 0.31, 1.55}},
          {"N04", 0.70, 0.0, 0.0, ItemModel::gpcm, {-0.18, 1.04}},
          {"N05", 1.0, 0.0, 0.0, ItemModel::pcm, {0.46, -0.07}},
          {"N07", 0.86, 0.0, 0.0, ItemModel::grm, {-0.31, 1.15}},
          {"O08", 1.15, 0.35, 0.20, ItemModel::threePL},
          {"O09", 0.90, 0.0, 0.0, ItemModel::gpcm, {-0.80, 0.10, 0.90}}};
}

// theta, weight rows of each group.
const std::vector<double> kNewPoints = {-1.8, -0.6, 0.3, 1.4};
// Weights pair with points by index and sum to 1 in each group; the mixture in the conversion test
// relies on that.
const std::vector<double> kNewWeights = {0.15, 0.35, 0.35, 0.15};
const std::vector<double> kOldPoints = {-1.2, -0.1, 0.9, 2.0};
const std::vector<double> kOldWeights = {0.2, 0.3, 0.3, 0.2};

std::string PointsCsv(const std::vector<double>& points, const std::vector<double>& weights) {
  std::string text = "theta,weight\n";
  for (std::size_t k = 0; k < points.size(); ++k) {
    // std::to_string writes six decimals, which is enough for these values. A point with more
    // decimals would reach the command rounded and differ from the one the test computes with.
    text += std::to_string(points[k]) + "," + std::to_string(weights[k]) + "\n";
  }
  return text;
}

// The expected summed score at theta: each category's probability times its score j, added over
// the items. Probabilities 0.2, 0.5 and 0.3 give 0.5 + 0.6 = 1.1.
long double PlainTau(const std::vector<qz::Item>& items, long double theta) {
  long double tau = 0.0L;
  for (const qz::Item& item : items) {
    const std::vector<long double> p = qztest::PlainCategories(item, theta, kD);
    for (std::size_t j = 0; j < p.size(); ++j) tau += static_cast<long double>(j) * p[j];
  }
  return tau;
}

// theta with tau(theta) = score by 200 halvings of [-40, 40].
double Bisect(const std::vector<qz::Item>& items, double score) {
  // The search needs tau to rise with theta and the score to lie between the chance score and the
  // top score. Outside that range no step changes direction and the result runs to -40 or 40. Two
  // hundred halvings are more than long double can resolve, so the width of the bracket adds no
  // error that matters.
  long double lo = -40.0L, hi = 40.0L;
  for (int k = 0; k < 200; ++k) {
    const long double mid = 0.5L * (lo + hi);
    (PlainTau(items, mid) < score ? lo : hi) = mid;
  }
  return static_cast<double>(0.5L * (lo + hi));
}

// The summed-score distribution over `population` by visiting every response pattern.
std::vector<double> Enumerated(const std::vector<qz::Item>& items,
                               const std::vector<double>& points,
                               const std::vector<double>& weights) {
  std::vector<long double> f;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const std::vector<long double> at = qztest::EnumeratedMixedDistribution(items, points[k], kD);
    // The first point sets the length; later points have the same items and so the same number of
    // scores, and the resize leaves the sums alone. The weights are used as given, so they must
    // sum to 1 for the result to be a distribution. The new form has 864 patterns per point and
    // the old form 3456, few enough to visit them all.
    f.resize(at.size(), 0.0L);
    for (std::size_t x = 0; x < at.size(); ++x) f[x] += weights[k] * at[x];
  }
  return std::vector<double>(f.begin(), f.end());
}

class MixedTables : public ::testing::Test {
 protected:
  MixedTables()
      : newTable(dir.Write("new.csv", kNewTable)),
        oldTable(dir.Write("old.csv", kOldTable)),
        newTheta(dir.Write("new-theta.csv", PointsCsv(kNewPoints, kNewWeights))),
        oldTheta(dir.Write("old-theta.csv", PointsCsv(kOldPoints, kOldWeights))) {}

  // qzlink --equate `equate` on the two tables with `more` options.
  qztest::RunResult Run(const std::string& equate, const std::vector<std::string>& more) const {
    // The four files are the same in each run, so two runs of a test differ only in `equate` and
    // `more`.
    std::vector<std::string> args = {"--equate", equate,        "--new",  newTable,      "--old",
                                     oldTable,   "--new-theta", newTheta, "--old-theta", oldTheta};
    args.insert(args.end(), more.begin(), more.end());
    return qztest::RunQzlink(args);
  }

  // Members are initialised in the order of declaration, and the strings below are set from
  // dir.Write, so dir has to come first.
  qztest::TempDir dir;
  std::string newTable, oldTable, newTheta, oldTheta;
};

TEST_F(MixedTables, ConversionMatchesBisectionAndEnumerationOfTheCarriedForm) {
  const qztest::RunResult run = Run("both", {"--format", "json", "--synthetic", "0.4"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json document = json::parse(run.out);
  // The link is taken from the command's own output and only checked loosely against 1.1 and 0.25.
  // What follows tests the conversion given that link, not the link itself.
  const double A = document["slope"].get<double>();
  const double B = document["intercept"].get<double>();
  EXPECT_NEAR(A, 1.1, 0.05);
  EXPECT_NEAR(B, 0.25, 0.05);
  std::vector<qz::Item> carried;
  for (const qz::Item& item : NewItems()) carried.push_back(qztest::PlainCarried(item, A, B));
  const std::vector<qz::Item> old = OldItems();

  // True-score: 12 scores on the new form (1 + 1 + 3 + 2 + 2 + 1 + 2), chance score 0.33.
  const json& rows = document["conversion"];
  // Scores 0 to 12 make 13 rows. The two end rows are checked apart because no finite theta has an
  // expected score of 0 or 12: the guessing parameters 0.18 and 0.15 keep the curve above 0.33,
  // and the top is only approached.
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[0]["rule"], "linear");
  EXPECT_NEAR(rows[0]["true_score"].get<double>(), 0.0, 1e-15);
  EXPECT_EQ(rows[12]["true_score"].get<double>(), 15.0) << "the old form's top score";
  for (std::size_t x = 1; x < 12; ++x) {
    // The theta comes from the test's own bisection and is then put through the old form's curve,
    // so an error in the command's theta cannot cancel out in the expected true score.
    const double theta = Bisect(carried, static_cast<double>(x));
    EXPECT_NEAR(rows[x]["theta"].get<double>(), theta, kBisectionTolerance) << x;
    EXPECT_NEAR(rows[x]["true_score"].get<double>(), static_cast<double>(PlainTau(old, theta)),
                kBisectionTolerance)
        << x;
  }

  // Observed-score: the synthetic population by hand, the distributions by enumeration.
  std::vector<double> points, weights;
  for (std::size_t k = 0; k < kNewPoints.size(); ++k) {
    // The new group's points are on the new scale and must be carried before both forms are
    // evaluated on them. With A = 1.1 and B = 0.25, -1.8 becomes -1.73, and its weight is 0.4 *
    // 0.15 = 0.06.
    points.push_back(A * kNewPoints[k] + B);
    weights.push_back(0.4 * kNewWeights[k]);
  }
  for (std::size_t k = 0; k < kOldPoints.size(); ++k) {
    // These points are already on the old scale and only take the remaining share, 0.6, so all
    // eight weights sum to 1.
    points.push_back(kOldPoints[k]);
    weights.push_back(0.6 * kOldWeights[k]);
  }
  const std::vector<double> f = Enumerated(carried, points, weights);
  const std::vector<double> g = Enumerated(old, points, weights);
  const std::vector<double> newForm = document["distributions"]["new_form"];
  const std::vector<double> oldForm = document["distributions"]["old_form"];
  // The sizes are asserted before the loops index into the command's arrays: 13 scores on the new
  // form and 16 on the old.
  ASSERT_EQ(newForm.size(), f.size());
  ASSERT_EQ(oldForm.size(), 16u);
  for (std::size_t x = 0; x < f.size(); ++x) EXPECT_NEAR(newForm[x], f[x], kEnumerationTolerance);
  for (std::size_t x = 0; x < g.size(); ++x) EXPECT_NEAR(oldForm[x], g[x], kEnumerationTolerance);
  // This calls the library's own function on the enumerated distributions. It shows that the
  // command equates the right distributions; it is no independent check of the equating method.
  const std::vector<double> e = qz::EquipercentileEquate(f, g);
  for (std::size_t x = 0; x < e.size(); ++x) {
    EXPECT_NEAR(rows[x]["observed_score"].get<double>(), e[x], 1e-9) << x;
  }
}

TEST_F(MixedTables, JackknifeErrorsAreThoseOfTheLeaveOneOutRunsOnEveryJobCount) {
  const qztest::RunResult run = Run("both", {"--format", "json", "--jackknife"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json document = json::parse(run.out);
  ASSERT_TRUE(document["jackknife"]["computed"].get<bool>()) << run.out;
  EXPECT_EQ(document["jackknife"]["used"], 6);

  // Each replicate: the same forms linked through an anchor of the other five common items.
  std::vector<json> replicates;
  // Only common items are left out, since an item on one form cannot change the link. The item
  // left out of the anchor still counts in the scores of both forms.
  for (const char* left : kCommon) {
    std::string anchor;
    for (const char* name : kCommon) {
      // The conversion to std::string makes this a comparison of text; two const char pointers
      // would be compared by address.
      if (std::string(name) != left) anchor += std::string(name) + "\n";
    }
    const std::string file = dir.Write(std::string("anchor-") + left + ".txt", anchor);
    const qztest::RunResult replicate = Run("both", {"--format", "json", "--anchor", file});
    ASSERT_EQ(replicate.status, 0) << replicate.err;
    replicates.push_back(json::parse(replicate.out)["conversion"]);
  }
  const double n = static_cast<double>(replicates.size());
  for (const char* key : {"true_score", "observed_score"}) {
    for (std::size_t x = 0; x < document["conversion"].size(); ++x) {
      double mean = 0.0;
      for (const json& rows : replicates) mean += rows[x][key].get<double>() / n;
      double sum = 0.0;
      for (const json& rows : replicates) {
        const double gap = rows[x][key].get<double>() - mean;
        sum += gap * gap;
      }
      // With six replicates the factor is 5/6. Three gaps of 0.06 and three of -0.06 give a sum of
      // 0.0216 and an error of sqrt(0.018), about 0.134.
      const double se = std::sqrt((n - 1.0) / n * sum);
      EXPECT_NEAR(document["conversion"][x][std::string(key) + "_se"].get<double>(), se, 1e-9)
          << key << " " << x;
    }
  }

  // The first run gave no --jobs, so this also holds the default to the same bytes as 1, 2 and 8.
  for (const char* jobs : {"1", "2", "8"}) {
    const qztest::RunResult again =
        Run("both", {"--format", "json", "--jackknife", "--jobs", jobs});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, run.out) << "--jobs " << jobs;
  }
}

TEST_F(MixedTables, TheOldTableIsTheOldFormAndNoOtherCanBeGiven) {
  const qztest::RunResult withFile = Run("tse", {"--old-form", oldTable});
  EXPECT_EQ(withFile.status, 2) << withFile.err;
  EXPECT_NE(withFile.err.find("--old-form: cannot be given with --new"), std::string::npos)
      << withFile.err;
  const qztest::RunResult text = Run("tse", {});
  ASSERT_EQ(text.status, 0) << text.err;
  // The new table has seven items and six are common, so a count of 8 can only come from the old
  // table.
  EXPECT_NE(text.out.find("(8 items)"), std::string::npos) << text.out;
}

// The text between `from` (excluded) and the next `to` in `text`; empty when `from` is absent.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t start = text.find(from);
  if (start == std::string::npos) return "";
  const std::size_t body = start + from.size();
  // When `to` is absent, find returns npos and the count is so large that substr returns
  // everything up to the end of the text.
  return text.substr(body, text.find(to, body) - body);
}

TEST(MixedTablesReadme, WorkedExampleShowsTheTestsTablesAndWhatTheCommandPrints) {
  const std::string readme = qztest::ReadFile(qztest::SourcePath("README.md"));
  // Compared byte for byte, so the README, the two table constants and the hand-typed items have
  // to be changed together.
  EXPECT_EQ(Between(readme, "$ cat new.csv\n", "$ cat old.csv\n"), kNewTable);
  EXPECT_EQ(Between(readme, "$ cat old.csv\n", "```"), kOldTable);
  const std::string command = "$ qzlink --equate both --new new.csv --old old.csv\n";
  const std::string shown = Between(readme, command, "```");
  // Without this, a README that lost the command would show up below as a difference in output.
  ASSERT_FALSE(shown.empty());
  const qztest::TempDir dir;
  dir.Write("new.csv", kNewTable);
  dir.Write("old.csv", kOldTable);
  // The command runs inside the directory that holds the files, so it is given the bare names the
  // README shows and any name it prints matches.
  const qztest::RunResult run = qztest::RunQzlink(
      {"--equate", "both", "--new", "new.csv", "--old", "old.csv"}, "", dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, shown);
}

}  // namespace
