// The HTML reports of a mixed-format form in headless Chromium: the link report's test
// characteristic curves (expected scores) and its drift plot of mean b-type values, every curve
// and point inside its plot, item names (a hostile one among them) as text, the model column of
// the drift table, what reading each form assumed; the equating report's functions and
// summed-score distributions inside their plots; neither page sticks out sideways at 480 px or on
// paper. Screenshots are kept in
// browser-artefacts/.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Browser.h"
#include "MixedTables.h"
#include "TestSupport.h"

namespace {

using nlohmann::json;

constexpr char kHostileName[] = "R<b>3&";
// Sum of k - 1 over the twelve items, on either form.
constexpr std::size_t kTopScore = 21;

// Appended to a copy of a report: what the browser laid out, as JSON in pre#probe.
const std::string kProbe = qztest::ProbeScript(R"(
  const plot = (id) => {
    const svg = document.getElementById(id);
    if (!svg) return null;
    const area = plotArea(svg);
    const curves = all('#' + id + ' path.curve');
    const points = all('#' + id + ' circle.point');
    return {curves: curves.length, lengths: curves.map((p) => p.getTotalLength()),
            curvesInside: curves.every((p) => inside(p.getBoundingClientRect(), area)),
            points: points.length, pointsInside: points.every((c) => inside(centre(c), area)),
            labels: all('#' + id + ' text.label').map((t) => t.textContent),
            pointLabels: all('#' + id + ' text.point-label').map((t) => t.textContent)};
  };
  const boxes = all('table, svg').map((e) => { const b = e.getBoundingClientRect();
    return {id: e.id, left: b.left, right: b.right, scrolls: e.scrollWidth > e.clientWidth + 1,
            overflowX: getComputedStyle(e).overflowX}; });
  const result = {
    tcc: plot('tcc-plot'), drift: plot('drift-plot'), equating: plot('equating-plot'),
    distributions: plot('distribution-plot'),
    driftNames: all('#drift-table td.name:first-child').map((td) => td.textContent),
    models: all('#drift-table td.name:nth-child(2)').map((td) => td.textContent),
    flaggedRows: all('#drift-table tr.flagged td.name:first-child').map((td) => td.textContent),
    forms: all('#settings tr').filter((tr) => / form$/.test(tr.cells[0].textContent))
        .map((tr) => tr.cells[0].textContent + ': ' + tr.cells[1].textContent),
    elementsFromNames: document.querySelectorAll('body b').length,
    fetched: performance.getEntriesByType('resource').length,
    page: document.documentElement.clientWidth,
    pageScrollWidth: document.documentElement.scrollWidth, boxes: boxes,
  };
)");

class MixedHtmlInBrowser : public ::testing::Test {
 protected:
  MixedHtmlInBrowser() : tables_(kHostileName) {}

  void SetUp() override {
    // A report nobody looked at is untested: a missing browser fails rather than skips.
    ASSERT_FALSE(qztest::Chromium().empty()) << "chromium is not installed";
  }

  // The HTML report of qzlink on the two tables with `options`, kept as `stem`.html.
  std::string Report(const std::vector<std::string>& options, const std::string& stem) {
    const std::string page = qztest::BrowserArtefacts() + "/" + stem + ".html";
    std::remove(page.c_str());
    std::vector<std::string> args = {"--new",          tables_.newTable, "--old",
                                     tables_.oldTable, "--html",         page};
    args.insert(args.begin(), options.begin(), options.end());
    const qztest::RunResult run = qztest::RunQzlink(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return page;
  }

  // Screenshot of `page` as `stem`.png, kept for a person to see.
  static void Screenshot(const std::string& page, const std::string& stem, int width) {
    const std::string shot = qztest::BrowserArtefacts() + "/" + stem + ".png";
    std::remove(shot.c_str());
    ASSERT_EQ(qztest::RunBrowser(page, {"--screenshot=" + shot}, width, 2400).status, 0);
    EXPECT_EQ(qztest::ReadFile(shot).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  }

  // At 480 px and at the printed page's width under the print rules, the page does not scroll
  // sideways, every box lies inside it, a box that scrolls does so in itself on the screen, and
  // on paper nothing has to.
  static void ExpectInsideThePage(const std::string& page, const std::string& stem) {
    const int printed =
        qztest::PrintedPageWidth(page, qztest::BrowserArtefacts() + "/" + stem + "-width.pdf");
    ASSERT_GT(printed, 480);
    for (const bool print : {false, true}) {
      const int width = print ? printed : 480;
      const std::string where = std::to_string(width) + (print ? " px in print" : " px");
      const json found = qztest::ProbePage(
          qztest::ReadFile(page), kProbe,
          qztest::BrowserArtefacts() + "/" + stem + "-layout-" + std::to_string(width) + ".html",
          width, print);
      ASSERT_TRUE(found.is_object()) << where;
      const double pageWidth = found["page"].get<double>();
      EXPECT_LE(found["pageScrollWidth"].get<double>(), pageWidth) << where;
      for (const json& box : found["boxes"]) {
        const std::string id = box["id"].get<std::string>() + " at " + where;
        EXPECT_GE(box["left"].get<double>(), 0.0) << id;
        EXPECT_LE(box["right"].get<double>(), pageWidth + 0.5) << id;
        if (box["scrolls"].get<bool>()) {
          EXPECT_EQ(box["overflowX"], "auto") << id;
        }
        if (print) {
          EXPECT_FALSE(box["scrolls"].get<bool>()) << id << ": cut off on paper";
        }
      }
    }
  }

  qztest::DriftedTables tables_;
};

TEST_F(MixedHtmlInBrowser, LinkReportShowsExpectedScoreCurvesAndMeanBTypeValues) {
  const std::string page = Report({"--drift", "sl"}, "mixed-report");
  const json found = qztest::ProbePage(qztest::ReadFile(page), kProbe,
                                       qztest::BrowserArtefacts() + "/mixed-report-probe.html");
  ASSERT_TRUE(found.is_object());
  // The old form and four methods, each the width of the plot, inside it.
  const json& tcc = found["tcc"];
  ASSERT_EQ(tcc["curves"], 5);
  for (const json& length : tcc["lengths"]) EXPECT_GT(length.get<double>(), 400.0);
  EXPECT_EQ(tcc["curvesInside"], true);
  EXPECT_EQ(tcc["labels"], json({"theta (old scale)", "expected score on the common items"}));
  // One point per common item at its mean b-type values; the drifted item flagged and labelled.
  const json& drift = found["drift"];
  EXPECT_EQ(drift["points"], 12);
  EXPECT_EQ(drift["pointsInside"], true);
  EXPECT_EQ(drift["pointLabels"], json({qztest::kDriftedName}));
  EXPECT_EQ(drift["labels"], json({"mean b-type value on the old form",
                                   "new-form mean b-type value carried to the old scale"}));
  // Names as the browser shows them, the hostile one as text; each item's model.
  ASSERT_EQ(found["driftNames"].size(), 12u);
  EXPECT_EQ(found["driftNames"][6], kHostileName);
  EXPECT_EQ(found["elementsFromNames"], 0);
  EXPECT_EQ(found["flaggedRows"], json({qztest::kDriftedName}));
  EXPECT_EQ(found["models"][0], "3PL");
  EXPECT_EQ(found["models"][3], "GRM (4)");
  EXPECT_EQ(found["models"][5], "GPCM (5)");
  EXPECT_EQ(found["fetched"], 0) << "the page fetches nothing";
  // What reading each form assumed, in the settings.
  EXPECT_EQ(found["forms"],
            json({"New form: " + tables_.newTable + ": item table, source D 1.7 (the run's D)",
                  "Old form: " + tables_.oldTable + ": item table, source D 1.7 (the run's D)"}));
  Screenshot(page, "mixed-report", 1100);
  ExpectInsideThePage(page, "mixed-report");
}

TEST_F(MixedHtmlInBrowser, EquatingReportShowsFunctionsAndSummedScoreDistributions) {
  const std::string page = Report({"--equate", "both"}, "mixed-equating-report");
  const json found = qztest::ProbePage(qztest::ReadFile(page), kProbe,
                                       qztest::BrowserArtefacts() + "/mixed-equating-probe.html");
  ASSERT_TRUE(found.is_object());
  const json& functions = found["equating"];
  EXPECT_EQ(functions["curves"], 2);  // true-score and observed-score
  EXPECT_EQ(functions["curvesInside"], true);
  const json& distributions = found["distributions"];
  EXPECT_EQ(distributions["curves"], 2);
  EXPECT_EQ(distributions["points"], 2 * (kTopScore + 1));
  EXPECT_EQ(distributions["pointsInside"], true);
  EXPECT_EQ(distributions["labels"], json({"summed score", "probability"}));
  Screenshot(page, "mixed-equating-report", 1100);
  ExpectInsideThePage(page, "mixed-equating-report");
}

}  // namespace
