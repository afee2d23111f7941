// The HTML report opened in headless Chromium: the rendered DOM holds the plots and tables with the
// expected numbers of curves and points, hostile names are text, and the page prints; the same
// for the report of an equating run. The
// screenshot and the PDF are kept in the build directory (browser-artefacts/) for a person to see.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "ReportFixture.h"
#include "TestSupport.h"
#include "qzlink/HtmlReport.h"

namespace {

constexpr int kBrowserTimeLimitSeconds = 120;
constexpr char kWindowSize[] = "--window-size=1100,2800";

// Debian's chromium, where its package puts it; empty when it is not installed.
std::string ChromiumPath() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

std::string ArtefactDir() {
  const std::string dir = std::string(QZ_BINARY_DIR) + "/browser-artefacts";
  mkdir(dir.c_str(), 0755);
  return dir;
}

// Runs headless Chromium on `page` with a fresh profile, background traffic off, plus `extra`.
qztest::RunResult RunChromium(const std::string& page, const std::vector<std::string>& extra) {
  const qztest::TempDir profile;
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.path(),
                                   kWindowSize};
  if (geteuid() == 0) args.push_back("--no-sandbox");  // the sandbox refuses to run as root
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("file://" + page);
  return qztest::RunProgram(ChromiumPath(), args, "", "", kBrowserTimeLimitSeconds);
}

class HtmlInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ChromiumPath().empty()) {
      GTEST_SKIP() << "chromium is not installed; scripts/install-deps.sh (run by make test) "
                      "installs it";
    }
    page_ = ArtefactDir() + "/report.html";
    ASSERT_TRUE(qz::WriteHtmlReport(page_, fixture_.Content()));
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
  const qztest::RunResult run = RunChromium(page_, {"--dump-dom"});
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

TEST_F(HtmlInBrowser, ScreenshotAndPrintAreMade) {
  const std::string shot = ArtefactDir() + "/report.png";
  const std::string pdf = ArtefactDir() + "/report.pdf";
  std::remove(shot.c_str());
  std::remove(pdf.c_str());
  const qztest::RunResult screenshot = RunChromium(page_, {"--screenshot=" + shot});
  ASSERT_EQ(screenshot.status, 0) << screenshot.err;
  EXPECT_EQ(qztest::ReadFile(shot).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  const qztest::RunResult print =
      RunChromium(page_, {"--no-pdf-header-footer", "--print-to-pdf=" + pdf});
  ASSERT_EQ(print.status, 0) << print.err;
  EXPECT_EQ(qztest::ReadFile(pdf).substr(0, 5), "%PDF-");
}

class EquatingHtmlInBrowser : public HtmlInBrowser {
 protected:
  void SetUp() override {
    HtmlInBrowser::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    page_ = ArtefactDir() + "/equating-report.html";
    ASSERT_TRUE(qz::WriteHtmlReport(page_, equating_.Content()));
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
  const qztest::RunResult run = RunChromium(page_, {"--dump-dom"});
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
  const std::string shot = ArtefactDir() + "/equating-report.png";
  const std::string pdf = ArtefactDir() + "/equating-report.pdf";
  std::remove(shot.c_str());
  std::remove(pdf.c_str());
  const qztest::RunResult screenshot = RunChromium(page_, {"--screenshot=" + shot});
  ASSERT_EQ(screenshot.status, 0) << screenshot.err;
  EXPECT_EQ(qztest::ReadFile(shot).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  const qztest::RunResult print =
      RunChromium(page_, {"--no-pdf-header-footer", "--print-to-pdf=" + pdf});
  ASSERT_EQ(print.status, 0) << print.err;
  EXPECT_EQ(qztest::ReadFile(pdf).substr(0, 5), "%PDF-");
}

}  // namespace
