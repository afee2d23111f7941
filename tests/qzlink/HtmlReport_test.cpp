// The HTML report as a string: its parts, escaping, nothing fetched, and the atomic write.
#include "qzlink/HtmlReport.h"

#include <gtest/gtest.h>

#include <string>

#include "ReportFixture.h"
#include "TestSupport.h"

namespace {

TEST(EscapeHtml, ReplacesEveryMarkupCharacter) {
  EXPECT_EQ(qz::EscapeHtml("<b>&\"'x"), "&lt;b&gt;&amp;&quot;&#39;x");
  EXPECT_EQ(qz::EscapeHtml("I01"), "I01");
}

TEST(RenderHtmlReport, HasEveryPartWithItsCurvesAndPoints) {
  const qztest::ReportFixture fixture;
  const std::string page = qz::RenderHtmlReport(fixture.Content());
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(qztest::Count(page, "<table id=\"coefficients\""), 1u);
  EXPECT_EQ(qztest::Count(page, "<svg id=\"tcc-plot\""), 1u);
  EXPECT_EQ(qztest::Count(page, "class=\"curve "), 5u);  // old form and four methods
  EXPECT_EQ(qztest::Count(page, "<circle class=\"point"), 8u);
  EXPECT_EQ(qztest::Count(page, "<circle class=\"point flagged\""), 1u);
  EXPECT_EQ(qztest::Count(page, "<table id=\"drift-table\""), 1u);
  EXPECT_EQ(qztest::Count(page, "<table id=\"starts-table\""), 1u);
  EXPECT_EQ(qztest::Count(page, "<th>SE(A)</th>"), 1u);
}

TEST(RenderHtmlReport, OptionalPartsOnlyWhenComputed) {
  const qztest::ReportFixture fixture;
  qz::HtmlReportContent content = fixture.Content();
  const qz::DiagnosticsResult none;
  content.diagnostics = &none;
  const std::string page = qz::RenderHtmlReport(content);
  EXPECT_EQ(qztest::Count(page, "SE(A)"), 0u);
  EXPECT_EQ(qztest::Count(page, "drift-plot"), 0u);
  EXPECT_EQ(qztest::Count(page, "starts-table"), 0u);
  EXPECT_EQ(qztest::Count(page, "class=\"curve "), 5u);
}

TEST(RenderHtmlReport, EscapesEveryName) {
  const qztest::ReportFixture fixture;
  const std::string page = qz::RenderHtmlReport(fixture.Content());
  EXPECT_EQ(qztest::Count(page, qztest::kHostileName), 0u);
  EXPECT_EQ(qztest::Count(page, qztest::kHostileInputName), 0u);
  EXPECT_GE(qztest::Count(page, "&lt;b&gt;&amp;&quot;"), 2u);  // drift tables and replicate notes
  EXPECT_EQ(qztest::Count(page, "<i>"), 0u);
}

TEST(RenderHtmlReport, FetchesNothing) {
  const qztest::ReportFixture fixture;
  const std::string page = qz::RenderHtmlReport(fixture.Content());
  for (const char* reference : {"src=", "href=", "url(", "@import", "<script", "<link"}) {
    EXPECT_EQ(qztest::Count(page, reference), 0u) << reference;
  }
  // the one address is the SVG namespace name, which is never fetched
  EXPECT_EQ(qztest::Count(page, "http"), qztest::Count(page, "xmlns=\"http://www.w3.org/2000/svg\""));
}

TEST(WriteHtmlReport, ReplacesTheFileAndReportsFailures) {
  const qztest::ReportFixture fixture;
  qztest::TempDir dir;
  const std::string path = dir.Write("report.html", "old contents");
  ASSERT_TRUE(qz::WriteHtmlReport(path, fixture.Content()));
  EXPECT_EQ(qztest::ReadFile(path), qz::RenderHtmlReport(fixture.Content()));
  EXPECT_FALSE(qz::WriteHtmlReport(dir.File("missing/report.html"), fixture.Content()));
  EXPECT_FALSE(qztest::FileExists(dir.File("missing/report.html")));
  EXPECT_FALSE(qz::WriteHtmlReport("/dev/full", fixture.Content()));  // the write fails
}

}  // namespace
