// The HTML report as a string: its parts, escaping, nothing fetched, and the atomic write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportFixture.h"
#include "TestSupport.h"
#include "link/Names.h"
#include "qzlink/Writers.h"

namespace {

// The input name carries all five characters that HTML escapes, so one title checks them together.
// The fixture is not const because the name has to be set before Report() builds the report from
// it. The quote is expected as &quot; in this string, whereas a browser's dumped DOM shows it
// bare, since serialised text nodes leave quotes alone.
TEST(HtmlReport, EscapesEveryMarkupCharacter) {
  qztest::ReportFixture fixture;
  fixture.input.inputName = "<b>&\"'x";
  const std::string page = qz::HtmlReport(fixture.Report());
  EXPECT_EQ(qztest::Count(page, "<title>qzlink report: &lt;b&gt;&amp;&quot;&#39;x</title>"), 1u);
  EXPECT_EQ(qztest::Count(page, "<p>Dropped: I01.</p>"), 1u);  // a plain name as it is
}

TEST(HtmlReport, HasEveryPartWithItsCurvesAndPoints) {
  const qztest::ReportFixture fixture;
  const std::string page = qz::HtmlReport(fixture.Report());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // nothing may stand before the doctype.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(qztest::Count(page, "<table id=\"coefficients\""), 1u);
  EXPECT_EQ(qztest::Count(page, "<svg id=\"tcc-plot\""), 1u);
  EXPECT_EQ(qztest::Count(page, "class=\"curve "), 5u);  // old form and four methods
  // The class value is left open, so this counts plain and flagged points alike: 7 plain and 1
  // flagged make 8. The next check closes the quote and so counts the flagged one alone.
  EXPECT_EQ(qztest::Count(page, "<circle class=\"point"), 8u);
  EXPECT_EQ(qztest::Count(page, "<circle class=\"point flagged\""), 1u);
  EXPECT_EQ(qztest::Count(page, "<table id=\"drift-table\""), 1u);
  EXPECT_EQ(qztest::Count(page, "<table id=\"starts-table\""), 1u);
  EXPECT_EQ(qztest::Count(page, "<th>SE(A)</th>"), 1u);
}

TEST(HtmlReport, OptionalPartsOnlyWhenComputed) {
  const qztest::ReportFixture fixture;
  qz::Report report = fixture.Report();
  // The report refers to its diagnostics by pointer, so this empty result must live until the page
  // is built. The five curves checked at the end show that the TCC plot does not depend on the
  // diagnostics.
  const qz::DiagnosticsResult none;
  report.diagnostics = &none;
  const std::string page = qz::HtmlReport(report);
  EXPECT_EQ(qztest::Count(page, "SE(A)"), 0u);
  EXPECT_EQ(qztest::Count(page, "drift-plot"), 0u);
  EXPECT_EQ(qztest::Count(page, "starts-table"), 0u);
  EXPECT_EQ(qztest::Count(page, "class=\"curve "), 5u);
}

TEST(HtmlReport, EscapesEveryName) {
  const qztest::ReportFixture fixture;
  const std::string page = qz::HtmlReport(fixture.Report());
  // The raw names must be absent from the whole page, which covers each place a name is written,
  // not only the tables.
  EXPECT_EQ(qztest::Count(page, qztest::kHostileName), 0u);
  EXPECT_EQ(qztest::Count(page, qztest::kHostileInputName), 0u);
  EXPECT_GE(qztest::Count(page, "&lt;b&gt;&amp;&quot;"), 2u);  // drift tables and replicate notes
  EXPECT_EQ(qztest::Count(page, "<i>"), 0u);
}

TEST(HtmlReport, FetchesNothing) {
  const qztest::ReportFixture fixture;
  const std::string page = qz::HtmlReport(fixture.Report());
  // Each entry is a way for a page to load something or run code. They are matched as plain
  // substrings, so even visible text containing one of them would fail the test.
  for (const char* reference : {"src=", "href=", "url(", "@import", "<script", "<link"}) {
    EXPECT_EQ(qztest::Count(page, reference), 0u) << reference;
  }
  // the one address is the SVG namespace name, which is never fetched
  EXPECT_EQ(qztest::Count(page, "http"),
            qztest::Count(page, "xmlns=\"http://www.w3.org/2000/svg\""));
}

TEST(HtmlReport, EquatingAddsBothFunctionsTheDistributionsAndTheTable) {
  const qztest::EquatingReportFixture fixture;
  // Checked first because the SE columns counted below appear only when the standard errors were
  // computed; a failure here prints the reason instead of a puzzling count.
  ASSERT_TRUE(fixture.equating.standardErrors->computed) << fixture.equating.standardErrors->reason;
  const std::string page = qz::HtmlReport(fixture.Report());
  EXPECT_EQ(qztest::Count(page, "<h1>Scale linking and equating report</h1>"), 1u);
  EXPECT_EQ(qztest::Count(page, "<svg id=\"equating-plot\""), 1u);
  EXPECT_EQ(qztest::Count(page, "<path class=\"curve true-score\""), 1u);
  EXPECT_EQ(qztest::Count(page, "<path class=\"curve observed-score\""), 1u);
  EXPECT_EQ(qztest::Count(page, "<line class=\"identity\""), 2u);  // and the drift plot's
  EXPECT_EQ(qztest::Count(page, "<svg id=\"distribution-plot\""), 1u);
  EXPECT_EQ(qztest::Count(page, "<path class=\"curve new-form\""), 1u);
  EXPECT_EQ(qztest::Count(page, "<path class=\"curve old-form\""), 2u);  // and the TCC plot's
  // 9 new-form and 9 old-form scores, beside the drift plot's 8 items
  EXPECT_EQ(qztest::Count(page, "<circle class=\"point\""), 18u + 7u);
  const std::size_t table = page.find("<table id=\"conversion-table\"");
  // Must stop the test when the table is missing: substr from npos would throw.
  ASSERT_NE(table, std::string::npos);
  // Cut out the one table, so that the rows and heads of the page's other tables are not counted.
  // The length is the distance from the table's start to its first closing tag.
  const std::string conversion = page.substr(table, page.find("</table>", table) - table);
  EXPECT_EQ(qztest::Count(conversion, "<tr>"), 10u);  // header and scores 0..8
  EXPECT_EQ(qztest::Count(conversion, "<th>SE</th>"), 2u);
  EXPECT_EQ(qztest::Count(conversion, ">perfect</td>"), 1u);
  // The old form's warning names the moved item, escaped like the old form's name.
  EXPECT_EQ(qztest::Count(page, "Old form: link item &lt;b&gt;&amp;&quot; has other"), 1u);
  EXPECT_GE(qztest::Count(page, "old&lt;i&gt;form&lt;/i&gt;.txt"), 1u);
  EXPECT_EQ(qztest::Count(page, qztest::kHostileOldFormName), 0u);
  EXPECT_EQ(qztest::Count(page, "<i>"), 0u);
}

// Switches parts off in the finished fixture and expects the page to follow those flags: no
// observed-score curve, no distribution plot and no SE columns. The reason is set without a full
// stop because the page's sentence adds one.
TEST(HtmlReport, EquatingShowsOnlyWhatRan) {
  qztest::EquatingReportFixture fixture;
  fixture.equating.settings.observedScore = false;
  fixture.equating.standardErrors->computed = false;
  fixture.equating.standardErrors->reason = "too few replicates";
  const std::string page = qz::HtmlReport(fixture.Report());
  EXPECT_EQ(qztest::Count(page, "curve true-score"), 1u);
  EXPECT_EQ(qztest::Count(page, "curve observed-score"), 0u);
  EXPECT_EQ(qztest::Count(page, "distribution-plot"), 0u);
  EXPECT_EQ(qztest::Count(page, "<th>SE</th>"), 0u);
  EXPECT_EQ(qztest::Count(page, "Jackknife: no standard errors: too few replicates."), 1u);
  // A linking run without equating has no trace of the section. The temporary fixture lives to the
  // end of this full expression, so whatever the report points to in it is still there while the
  // page is written.
  EXPECT_EQ(qztest::Count(qz::HtmlReport(qztest::ReportFixture().Report()), "equating-section"),
            0u);
}

// The heads and titles both the text and the page show, read from the one table of words.
TEST(HtmlReport, SharesItsLabelsWithTheText) {
  using qz::Label;
  // Both fixtures are named locals declared before the cases, so they outlive the reports stored
  // there, which may point into them.
  const qztest::ReportFixture link;
  const qztest::EquatingReportFixture equating;
  const struct {
    const qz::Report report;
    std::vector<Label> labels;
  } cases[] = {
      {link.Report(),
       {Label::method, Label::slopeSe, Label::interceptSe, Label::item, Label::aOld,
        Label::aCarried, Label::bOld, Label::bCarried, Label::bDifference, Label::bZ, Label::aZ,
        Label::rmsd, Label::relinked, Label::finalScreen, Label::multiStart}},
      {equating.Report(),
       {Label::score, Label::theta, Label::trueScore, Label::standardError, Label::rounded,
        Label::rule, Label::syntheticPopulation}},
  };
  // Two reports are needed because the equating labels are looked for only in a report of an
  // equating run.
  for (const auto& c : cases) {
    const std::string text = qz::TextReport(c.report);
    const std::string page = qz::HtmlReport(c.report);
    for (Label label : c.labels) {
      const std::string words = qz::LabelText(label);
      // A match anywhere counts, so this proves that the words are present, not that they stand in
      // the right head. The page is searched for the unescaped words; a label with a markup
      // character would be missed if the page escaped it.
      EXPECT_NE(text.find(words), std::string::npos) << words;
      EXPECT_NE(page.find(words), std::string::npos) << words;
    }
  }
}

}  // namespace
