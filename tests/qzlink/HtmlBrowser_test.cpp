// The HTML report opened in headless Chromium: the rendered DOM holds the plots and tables with the
// expected numbers of curves and points, hostile names are text, and the page prints; the same
// for the report of an equating run. A copy of the page with a probe script appended (the report
// itself has none) measures what the browser laid out: curve lengths, points inside the plot
// area, the colours in use, the text of the hostile names and that nothing was fetched; another
// measures the boxes of the tables and plots at 480 and 1280 px and under the print rules. The
// screenshots and the PDF are kept in the build directory (browser-artefacts/) for a person to see.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "Browser.h"
#include "ReportFixture.h"
#include "TestSupport.h"
#include "qzlink/Writers.h"

namespace {

// Writes `page` to `path` for the browser to open.
void WritePage(const std::string& path, const std::string& page) {
  ASSERT_TRUE(qztest::WriteText(path, page)) << path;
}

// A page name of the running test's own: the tests run in parallel, and a page one test rewrites
// while another's browser loads it would be read half written.
std::string PageOfThisTest(const std::string& stem) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return qztest::BrowserArtefacts() + "/" + stem + "-" + test->name() + ".html";
}

class HtmlInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    // A report nobody looked at is untested: a missing browser fails rather than skips.
    ASSERT_FALSE(qztest::Chromium().empty())
        << "chromium is not installed; scripts/install-deps.sh (run by make test) installs it";
    page_ = PageOfThisTest("report");
    WritePage(page_, qz::HtmlReport(fixture_.Report()));
  }
  qztest::ReportFixture fixture_;
  std::string page_;
};

// The part of `dom` from the element with `id` to the end of its closing `tag`.
std::string Element(const std::string& dom, const std::string& tag, const std::string& id) {
  const std::size_t start = dom.find("<" + tag + " id=\"" + id + "\"");
  if (start == std::string::npos) return "";
  const std::size_t end = dom.find("</" + tag + ">", start);
  return end == std::string::npos ? "" : dom.substr(start, end - start);
}

TEST_F(HtmlInBrowser, RenderedDomHasThePlotsTablesAndTextNames) {
  const qztest::RunResult run = qztest::RunBrowser(page_, {"--dump-dom"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& dom = run.out;
  const std::string curves = Element(dom, "svg", "tcc-plot");
  ASSERT_FALSE(curves.empty()) << dom.substr(0, 2000);
  EXPECT_EQ(qztest::Count(curves, "<path class=\"curve "), 5u);  // old form and four methods
  EXPECT_EQ(qztest::Count(curves, "class=\"legend-entry\""), 5u);
  const std::string drift = Element(dom, "svg", "drift-plot");
  EXPECT_EQ(qztest::Count(drift, "<circle class=\"point"), 8u);
  EXPECT_EQ(qztest::Count(drift, "<circle class=\"point flagged\""), 1u);
  EXPECT_EQ(qztest::Count(drift, "<line class=\"identity\""), 1u);
  EXPECT_EQ(qztest::Count(drift, ">I01</text>"), 1u) << "the flagged item is labelled";
  const std::string coefficients = Element(dom, "table", "coefficients");
  EXPECT_EQ(qztest::Count(coefficients, "<tr>"), 5u);  // header and four methods
  const std::string driftTable = Element(dom, "table", "drift-table");
  EXPECT_EQ(qztest::Count(driftTable, "<tr"), 9u);
  EXPECT_EQ(qztest::Count(driftTable, "<tr class=\"flagged\">"), 1u);
  // The hostile names are text nodes: serialised escaped, and no element came of them.
  EXPECT_EQ(qztest::Count(driftTable, "<td class=\"name\">&lt;b&gt;&amp;\"</td>"), 1u);
  EXPECT_EQ(qztest::Count(dom, "<b>"), 0u);
  EXPECT_EQ(qztest::Count(dom, "<i>"), 0u);
  EXPECT_NE(dom.find("<title>qzlink report: in&lt;i&gt;put&lt;/i&gt; &amp; \"x\".txt</title>"),
            std::string::npos);
}

// Appended to a copy of the report: measures the laid-out page.
const std::string kProbeScript = qztest::ProbeScript(R"(
  const tcc = document.getElementById('tcc-plot');
  const drift = document.getElementById('drift-plot');
  const tccArea = plotArea(tcc), driftArea = plotArea(drift);
  const result = {
    title: document.title,
    tccWidth: tcc.getBoundingClientRect().width,
    curveLengths: all('#tcc-plot path.curve').map((p) => p.getTotalLength()),
    curvesInside: all('#tcc-plot path.curve').every((p) => inside(p.getBoundingClientRect(), tccArea)),
    curveColours: all('#tcc-plot path.curve').map((p) => getComputedStyle(p).stroke),
    legend: all('#tcc-plot .legend-entry text').map((t) => t.textContent),
    xTicks: all('#tcc-plot .x-axis .tick text').map((t) => t.textContent),
    yTickCount: all('#tcc-plot .y-axis .tick text').length,
    axisLabels: all('#tcc-plot text.label').map((t) => t.textContent),
    points: all('#drift-plot circle.point').length,
    pointsInside: all('#drift-plot circle.point').every((c) => inside(centre(c), driftArea)),
    flaggedColours: all('#drift-plot circle.point.flagged').map((c) => getComputedStyle(c).fill),
    pointLabels: all('#drift-plot text.point-label').map((t) => t.textContent),
    identityLength: drift.querySelector('line.identity').getTotalLength(),
    driftNames: all('#drift-table td.name:first-child').map((td) => td.textContent),
    flaggedRows: all('#drift-table tr.flagged td.name:first-child').map((td) => td.textContent),
    coefficientRows: all('#coefficients tr').length - 1,
    elementsFromNames: document.querySelectorAll('body b, body i').length,
    fetched: performance.getEntriesByType('resource').length,
  };
)");

TEST_F(HtmlInBrowser, LaidOutPlotsShowEveryCurveAndPointWithNamesAsText) {
  const nlohmann::json found = qztest::ProbePage(qztest::ReadFile(page_), kProbeScript,
                                                 qztest::BrowserArtefacts() + "/report-probe.html");
  ASSERT_TRUE(found.is_object());

  EXPECT_EQ(found["title"], std::string("qzlink report: ") + qztest::kHostileInputName);
  EXPECT_GT(found["tccWidth"].get<double>(), 400.0) << "the plot is laid out at a readable size";
  // Old form and four methods; each curve runs the width of the plot (theta -4 to 4).
  ASSERT_EQ(found["curveLengths"].size(), 5u);
  for (const auto& length : found["curveLengths"]) EXPECT_GT(length.get<double>(), 400.0);
  EXPECT_EQ(found["curvesInside"], true);
  // Black for the old form, then the Okabe-Ito orange, blue, green and purple.
  EXPECT_EQ(found["curveColours"],
            nlohmann::json({"rgb(0, 0, 0)", "rgb(230, 159, 0)", "rgb(0, 114, 178)",
                            "rgb(0, 158, 115)", "rgb(204, 121, 167)"}));
  EXPECT_EQ(found["legend"],
            nlohmann::json({"Old form", "New form by Stocking-Lord", "New form by Haebara",
                            "New form by Mean/Mean", "New form by Mean/Sigma"}));
  EXPECT_EQ(found["xTicks"], nlohmann::json({"-4", "-3", "-2", "-1", "0", "1", "2", "3", "4"}));
  EXPECT_GE(found["yTickCount"].get<int>(), 5);
  EXPECT_EQ(found["axisLabels"],
            nlohmann::json({"theta (old scale)", "expected score on the common items"}));

  EXPECT_EQ(found["points"], 8);
  EXPECT_EQ(found["pointsInside"], true);
  EXPECT_EQ(found["flaggedColours"], nlohmann::json({"rgb(213, 94, 0)"}));  // Okabe-Ito vermilion
  EXPECT_EQ(found["pointLabels"], nlohmann::json({"I01"}));
  EXPECT_GT(found["identityLength"].get<double>(), 100.0);

  // The hostile names are the text the browser shows, and no element came of them.
  ASSERT_EQ(found["driftNames"].size(), 8u);
  EXPECT_EQ(found["driftNames"][3], qztest::kHostileName);
  EXPECT_EQ(found["flaggedRows"], nlohmann::json({"I01"}));
  EXPECT_EQ(found["elementsFromNames"], 0);
  EXPECT_EQ(found["coefficientRows"], 4);
  EXPECT_EQ(found["fetched"], 0) << "the page fetches nothing";
}

// Takes a screenshot of `page` and prints it to PDF, kept as artefacts named `stem`.png and .pdf.
void ScreenshotAndPrint(const std::string& page, const std::string& stem) {
  const std::string shot = qztest::BrowserArtefacts() + "/" + stem + ".png";
  const std::string pdf = qztest::BrowserArtefacts() + "/" + stem + ".pdf";
  std::remove(shot.c_str());
  std::remove(pdf.c_str());
  const qztest::RunResult screenshot = qztest::RunBrowser(page, {"--screenshot=" + shot});
  ASSERT_EQ(screenshot.status, 0) << screenshot.err;
  EXPECT_EQ(qztest::ReadFile(shot).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  const qztest::RunResult print =
      qztest::RunBrowser(page, {"--no-pdf-header-footer", "--print-to-pdf=" + pdf});
  ASSERT_EQ(print.status, 0) << print.err;
  EXPECT_EQ(qztest::ReadFile(pdf).substr(0, 5), "%PDF-");
}

TEST_F(HtmlInBrowser, ScreenshotAndPrintAreMade) { ScreenshotAndPrint(page_, "report"); }

// Appended to a copy of the report: the laid-out box of every table and plot, the page's width
// and how far the page scrolls sideways.
const std::string kLayoutProbe = qztest::ProbeScript(R"(
  const boxes = all('table, svg').map((e) => {
    const box = e.getBoundingClientRect();
    return {id: e.id, left: box.left, right: box.right, scrollWidth: e.scrollWidth,
            clientWidth: e.clientWidth, overflowX: getComputedStyle(e).overflowX};
  });
  const result = {page: document.documentElement.clientWidth,
                  pageScrollWidth: document.documentElement.scrollWidth, boxes: boxes};
)");

// The layout of `page` in a window `width` pixels wide; with `print`, under the report's print
// rules (its "@media print" made to hold on the screen, as a printout of that width lays it out).
nlohmann::json LayoutOf(const std::string& page, const std::string& stem, int width, bool print) {
  const std::string probed = qztest::BrowserArtefacts() + "/" + stem + "-layout-" +
                             std::to_string(width) + (print ? "-print" : "") + ".html";
  return qztest::ProbePage(qztest::ReadFile(page), kLayoutProbe, probed, width, print);
}

// At a phone's 480 px, a desktop's 1280 px and on paper no table or plot sticks out of the page:
// the page never scrolls sideways; a table wider than the page scrolls inside its own box on the
// screen, and on paper, where nothing scrolls, every table fits. The coefficient table needs the
// scroll at 480 px and fits at 1280 px, so both ways are seen.
void ExpectEverythingInsideThePage(const std::string& page, const std::string& stem) {
  const int printed =
      qztest::PrintedPageWidth(page, qztest::BrowserArtefacts() + "/" + stem + "-width.pdf");
  ASSERT_GT(printed, 480) << "the printed page's width";
  struct Width {
    int pixels;
    bool print;
    bool coefficientsScroll;
  };
  for (const Width& width :
       {Width{480, false, true}, Width{1280, false, false}, Width{printed, true, false}}) {
    const std::string where = std::to_string(width.pixels) + (width.print ? " px in print" : " px");
    const nlohmann::json layout = LayoutOf(page, stem, width.pixels, width.print);
    ASSERT_TRUE(layout.is_object()) << where;
    const double pageWidth = layout["page"].get<double>();
    EXPECT_LE(layout["pageScrollWidth"].get<double>(), pageWidth) << where;
    ASSERT_GE(layout["boxes"].size(), 4u) << where;
    bool coefficientsSeen = false;
    for (const nlohmann::json& box : layout["boxes"]) {
      const std::string id = box["id"].get<std::string>() + " at " + where;
      EXPECT_GE(box["left"].get<double>(), 0.0) << id;
      EXPECT_LE(box["right"].get<double>(), pageWidth + 0.5) << id;
      const bool scrolls = box["scrollWidth"].get<int>() > box["clientWidth"].get<int>() + 1;
      if (scrolls) {
        EXPECT_EQ(box["overflowX"], "auto") << id;
      }
      if (width.print) {
        EXPECT_FALSE(scrolls) << id << ": cut off on paper";
      }
      if (box["id"] == "coefficients") {
        coefficientsSeen = true;
        EXPECT_EQ(scrolls, width.coefficientsScroll) << id;
      }
    }
    EXPECT_TRUE(coefficientsSeen) << where;
  }
}

TEST_F(HtmlInBrowser, TablesAndPlotsStayInsideThePageAt480And1280PixelsAndInPrint) {
  ExpectEverythingInsideThePage(page_, "report");
  // The narrow window as a person sees it.
  const std::string shot = qztest::BrowserArtefacts() + "/report-480.png";
  std::remove(shot.c_str());
  ASSERT_EQ(qztest::RunBrowser(page_, {"--screenshot=" + shot}, 480, 1400).status, 0);
  EXPECT_EQ(qztest::ReadFile(shot).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

class EquatingHtmlInBrowser : public HtmlInBrowser {
 protected:
  void SetUp() override {
    HtmlInBrowser::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    page_ = PageOfThisTest("equating-report");
    WritePage(page_, qz::HtmlReport(equating_.Report()));
  }
  qztest::EquatingReportFixture equating_;
};

// The coordinates of every M and L command of the `d` attributes in `svg`.
std::vector<std::pair<double, double>> PathPoints(const std::string& svg) {
  std::vector<std::pair<double, double>> points;
  const std::regex command("[ML]([-0-9.]+) ([-0-9.]+)");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), command);
       it != std::sregex_iterator(); ++it) {
    points.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  }
  return points;
}

TEST_F(EquatingHtmlInBrowser, RenderedDomHasBothFunctionsTheDistributionsAndTheTable) {
  const qztest::RunResult run = qztest::RunBrowser(page_, {"--dump-dom"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& dom = run.out;
  const std::string functions = Element(dom, "svg", "equating-plot");
  ASSERT_FALSE(functions.empty()) << dom.substr(0, 2000);
  EXPECT_EQ(qztest::Count(functions, "<path class=\"curve true-score\""), 1u);
  EXPECT_EQ(qztest::Count(functions, "<path class=\"curve observed-score\""), 1u);
  EXPECT_EQ(qztest::Count(functions, "<line class=\"identity\""), 1u);
  EXPECT_EQ(qztest::Count(functions, "class=\"legend-entry\""), 3u);
  // Every point of both functions, and so the whole curves, lies inside the plot area (the page's
  // 820 x 420 frame less its margins): the scores fit the axes.
  const std::vector<std::pair<double, double>> points = PathPoints(functions);
  EXPECT_EQ(points.size(), 2u * 9u + 2u);  // two functions of scores 0..8, two axis paths
  for (const auto& point : points) {
    EXPECT_GE(point.first, 64.0 - 1e-9);
    EXPECT_LE(point.first, 820.0 - 240.0 + 1e-9);
    EXPECT_GE(point.second, 20.0 - 1e-9);
    EXPECT_LE(point.second, 420.0 - 56.0 + 1e-9);
  }
  const std::string distributions = Element(dom, "svg", "distribution-plot");
  EXPECT_EQ(qztest::Count(distributions, "<path class=\"curve new-form\""), 1u);
  EXPECT_EQ(qztest::Count(distributions, "<path class=\"curve old-form\""), 1u);
  EXPECT_EQ(qztest::Count(distributions, "<circle class=\"point\""), 18u);
  const std::string table = Element(dom, "table", "conversion-table");
  EXPECT_EQ(qztest::Count(table, "<tr>"), 10u);
  EXPECT_EQ(qztest::Count(table, "<th>SE</th>"), 2u);
  // The hostile names are text.
  EXPECT_NE(dom.find("old&lt;i&gt;form&lt;/i&gt;.txt"), std::string::npos);
  EXPECT_EQ(qztest::Count(dom, "<i>"), 0u);
  EXPECT_EQ(qztest::Count(dom, "<b>"), 0u);
}

TEST_F(EquatingHtmlInBrowser, ScreenshotAndPrintAreMade) {
  ScreenshotAndPrint(page_, "equating-report");
}

TEST_F(EquatingHtmlInBrowser, TablesAndPlotsStayInsideThePageAt480And1280PixelsAndInPrint) {
  ExpectEverythingInsideThePage(page_, "equating-report");
}

}  // namespace
