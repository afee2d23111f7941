// The diagnostics in the JSON, CSV and text outputs: every number where the format puts it and
// reading back to the same double, not-finite numbers as null with a note, the drift table after
// the method table, and the multi-start warning naming the method.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ReportFixture.h"
#include "TestSupport.h"
#include "link/fit/Link.h"
#include "qzlink/CsvFields.h"
#include "qzlink/Writers.h"

namespace {

using nlohmann::json;

// The link of the exact input: every method ran and every number is finite.
qz::LinkResult ExactLink() { return qz::LinkForms(qztest::ExactInput(), qz::Settings{}); }

// What follows the first `count` fields of a CSV line whose fields hold no quoted comma: the
// diagnostics' fields of a method row, each after its comma.
std::string FieldsAfter(const std::string& line, std::size_t count) {
  // Steps over one comma per pass, so `at` ends just past the comma that closes field `count`.
  // Stepping back by one keeps that comma in the result: for "a,b,c" and a count of 2, `at` goes
  // 0, 2, 4 and the result is ",c". The line must have more than `count` fields. If the last
  // search finds no comma, npos + 1 wraps to 0 and substr throws std::out_of_range.
  std::size_t at = 0;
  for (std::size_t k = 0; k < count; ++k) at = line.find(',', at) + 1;
  return line.substr(at - 1);
}

// The CSV row of a method: the header, then one row per slot, a method's value being its slot.
std::string CsvRow(const qz::Report& report, qz::Method method) {
  // The row comes from the numeric value of the enumerator, so reordering qz::Method moves the
  // rows read here. A missing row makes at() throw instead of reading past the end.
  return qztest::SplitLines(qz::CsvReport(report)).at(1 + static_cast<std::size_t>(method));
}

// The columns of the plain method table.
constexpr std::size_t kMethodColumns = 12;

// Numbers are compared with EXPECT_EQ after a parse, without a tolerance, so a writer that prints
// too few digits to restore the same double fails here.
TEST(DiagnosticsJson, CarriesEveryDiagnosticExactly) {
  const qztest::ReportFixture fixture;
  const json document = json::parse(qz::JsonReport(fixture.Report()));
  const json& diagnostics = document.at("diagnostics");
  // Estimates are indexed by method slot, and slot 0 is Stocking-Lord, the method the JSON keys by
  // name.
  const qz::JackknifeEstimate& sl = fixture.diagnostics.jackknife->estimates[0];
  EXPECT_EQ(diagnostics["jackknife"]["methods"]["stocking_lord"]["slope_se"].get<double>(),
            sl.slopeSe);
  EXPECT_EQ(diagnostics["jackknife"]["replicates"].size(), 8u);
  EXPECT_EQ(diagnostics["jackknife"]["replicates"][3]["item"], qztest::kHostileName);
  const json& drift = diagnostics["drift"];
  EXPECT_EQ(drift["method"], "stocking_lord");
  // The checks below index both rounds, so a wrong count has to stop the test here.
  ASSERT_EQ(drift["rounds"].size(), 2u);
  EXPECT_EQ(drift["dropped"], json::array({"I01"}));
  EXPECT_EQ(drift["rounds"][0]["items"][0]["flagged"], true);
  // The JSON names this member z_d while the struct calls it bZ. The comparison ties the two
  // together.
  EXPECT_EQ(drift["rounds"][0]["items"][0]["z_d"].get<double>(),
            fixture.diagnostics.drift->rounds[0].items[0].bZ);
  // A round carries the coefficients of its own link, refitted after the drop, so round 2 is
  // compared with the second round's link and not with the fixture's main link.
  EXPECT_EQ(drift["rounds"][1]["slope"].get<double>(),
            fixture.diagnostics.drift->rounds[1].link.methods[0].slope);
  EXPECT_EQ(diagnostics["starts"]["count"], 4);
  EXPECT_EQ(diagnostics["starts"]["methods"]["haebara"]["fits"].size(), 4u);
  EXPECT_EQ(diagnostics["starts"]["methods"]["haebara"]["all_agree"], true);
  // without diagnostics the document is the plain run's
  EXPECT_FALSE(json::parse(qz::JsonReport(qztest::ReportOf(fixture.link))).contains("diagnostics"));
}

// JSON has no literal for NaN, so a bare one in the output would already make json::parse throw.
// The result is built by hand, with one item in one round, to put the NaN at a known place.
TEST(DiagnosticsJson, NotFiniteNumbersAreNullWithANote) {
  qz::DiagnosticsResult diagnostics;
  qz::DriftResult drift;
  drift.ran = true;
  qz::DriftRound round;
  qz::ItemDrift item;
  item.name = "X";
  item.rmsd = std::numeric_limits<double>::quiet_NaN();
  round.items.push_back(item);
  drift.rounds.push_back(round);
  diagnostics.drift = drift;
  const qz::LinkResult link = ExactLink();
  const json document = json::parse(qz::JsonReport(qztest::ReportOf(link, diagnostics)));
  EXPECT_TRUE(document["diagnostics"]["drift"]["rounds"][0]["items"][0]["rmsd"].is_null());
  // The note gives the path of the number with 0-based indices. Comparing the whole array also
  // proves that no other number drew a note.
  EXPECT_EQ(document["notes"], json::array({"diagnostics.drift.rounds[0].items[0].rmsd is NaN"}));
}

TEST(DiagnosticsCsv, ExtraColumnsAndTheDriftTable) {
  const qztest::ReportFixture fixture;
  const std::vector<std::string> lines = qztest::SplitLines(qz::CsvReport(fixture.Report()));
  // One header and one row per method, four in total. Drift rows mixed into this table would raise
  // the count.
  ASSERT_EQ(lines.size(), 1u + 4u) << "the drift table goes to a file of its own";
  const std::vector<std::string> drift = qztest::SplitLines(qz::CsvDriftReport(fixture.Report()));
  // One header, 8 items in round 1 and 7 in round 2, since the item dropped after the first round
  // is gone from the second: 16 lines.
  ASSERT_EQ(drift.size(), 1u + 8u + 7u);
  EXPECT_NE(
      lines[0].find(",jackknife_slope_se,jackknife_intercept_se,jackknife_used,"
                    "jackknife_failed,starts_all_agree,starts_lowest_criterion,starts_failed"),
      std::string::npos);
  // the Stocking-Lord row ends with its SEs, used replicates and the starts' fields
  const std::string& sl = lines[1];
  // Splitting at bare commas is enough because a method row holds no quoted field. The last field
  // is pushed before the loop ends: with `comma` at npos, substr takes the rest of the line.
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    const std::size_t comma = sl.find(',', at);
    fields.push_back(sl.substr(at, comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  // The 12 columns of the plain table and the 7 diagnostics columns. Fields 12 to 15 are therefore
  // the jackknife's and 16 to 18 the starts'.
  ASSERT_EQ(fields.size(), 19u);
  EXPECT_EQ(std::strtod(fields[12].c_str(), nullptr),
            fixture.diagnostics.jackknife->estimates[0].slopeSe);
  EXPECT_EQ(std::strtod(fields[13].c_str(), nullptr),
            fixture.diagnostics.jackknife->estimates[0].interceptSe);
  EXPECT_EQ(fields[14], "8");
  EXPECT_EQ(fields[15], "0");
  EXPECT_EQ(fields[16], "1");
  EXPECT_EQ(drift[0].rfind("round,slope,intercept,item,", 0), 0u);
  EXPECT_EQ(drift[1].rfind("1,", 0), 0u);
  EXPECT_NE(drift[4].find(",\"<b>&\"\"\","), std::string::npos) << drift[4];
  EXPECT_EQ(drift[8].rfind("1,", 0), 0u);
  EXPECT_EQ(drift[9].rfind("2,", 0), 0u);
  // without diagnostics the table is the plain run's: the method rows cut after their own columns
  const std::vector<std::string> plain =
      qztest::SplitLines(qz::CsvReport(qztest::ReportOf(fixture.link)));
  ASSERT_EQ(plain.size(), 5u);
  for (std::size_t k = 0; k < plain.size(); ++k) {
    const std::string& full = lines[k];
    // FieldsAfter includes the comma before field 12, so taking its length off the full line
    // leaves the first 12 fields with no trailing comma. The header has the same 19 columns, so
    // the cut works for it too.
    EXPECT_EQ(plain[k], full.substr(0, full.size() - FieldsAfter(full, kMethodColumns).size()))
        << k;
  }
}

TEST(DiagnosticsText, SectionsForWhatRan) {
  const qztest::ReportFixture fixture;
  const std::string plain = qz::TextReport(qztest::ReportOf(fixture.link));
  const std::string full = qz::TextReport(fixture.Report());
  // rfind with position 0 can match only at the start, which makes it a prefix test. It has to
  // hold before the next line cuts the prefix off by length.
  ASSERT_EQ(full.rfind(plain, 0), 0u);  // the sections follow the link's text
  const std::string text = full.substr(plain.size());
  // Formats the number as the table does, right-aligned in 12 places with 6 decimals, so the
  // search below pins the padding as well as the value.
  char se[32];
  std::snprintf(se, sizeof se, "%12.6f", fixture.diagnostics.jackknife->estimates[0].slopeSe);
  EXPECT_NE(text.find(std::string("Stocking-Lord ") + se), std::string::npos) << text;
  EXPECT_NE(text.find("Drift screen by Stocking-Lord"), std::string::npos);
  EXPECT_NE(text.find("dropped: I01\n"), std::string::npos);
  EXPECT_NE(text.find("Multi-start check (4 starts"), std::string::npos);
  // The fixture's starts agree and none of its fits failed, so the text must hold no warning.
  EXPECT_EQ(text.find("warning:"), std::string::npos);
  for (const char* section : {"Jackknife", "Drift screen", "Multi-start"}) {
    EXPECT_EQ(plain.find(section), std::string::npos) << section;
  }
}

// Keeps the names of the two formats in step: a column renamed in the CSV or a member renamed in
// the JSON, but not in both, fails here.
TEST(DiagnosticsCsv, DriftColumnsAreTheJsonMembersOfARoundAndItsItems) {
  const qztest::ReportFixture fixture;
  const std::vector<std::string> drift = qztest::SplitLines(qz::CsvDriftReport(fixture.Report()));
  // The round is copied out as a value, because the parsed document is a temporary that is gone
  // after this statement.
  const json round =
      json::parse(qz::JsonReport(fixture.Report()))["diagnostics"]["drift"]["rounds"][0];
  ASSERT_EQ(drift.at(0).rfind("round,", 0), 0u);
  std::vector<std::string> columns;
  for (std::size_t at = 0;;) {
    const std::size_t comma = drift[0].find(',', at);
    columns.push_back(drift[0].substr(at, comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  ASSERT_EQ(columns.size(), 20u);
  for (const std::string& column : columns) {
    if (column == "round" || column.rfind("flag_", 0) == 0) continue;  // the table's own
    // Coefficients and other numbers of the round sit on the round itself, an item's numbers in
    // its entry of `items`. The first item stands for the others.
    EXPECT_TRUE(round.contains(column) || round["items"][0].contains(column)) << column;
  }
}

// The link and the jackknife of an input whose Mean/Sigma replicate without E3 fails.
struct JackknifeWithAFailedReplicate {
  qz::LinkResult link;
  qz::DiagnosticsResult diagnostics;

  // The link has to be computed first, since RunDiagnostics takes the full-sample result as an
  // argument.
  JackknifeWithAFailedReplicate() {
    const qz::LinkInput input = qztest::InputWithAFailingMeanSigmaReplicate();
    const qz::Settings settings;
    link = qz::LinkForms(input, settings);
    qz::DiagnosticsRequest request;
    request.jackknife = true;
    diagnostics = qz::RunDiagnostics(input, settings, link, request);
  }
};

TEST(DiagnosticsJackknife, AFailedReplicateIsReportedInEveryFormat) {
  const JackknifeWithAFailedReplicate run;
  const qz::DiagnosticsResult& diagnostics = run.diagnostics;
  const qz::Report report = qztest::ReportOf(run.link, diagnostics);
  // Replicate 2 leaves out the third item, E3, and fit 3 is the Mean/Sigma slot.
  const qz::ReplicateFit& failed = diagnostics.jackknife->replicates[2].fits[3];
  ASSERT_EQ(failed.status, qz::MethodStatus::failed);
  // The same wording is expected in the text report and in the warning, so it is built once from
  // the reason the fit itself gives.
  const std::string line = "without E3: Mean/Sigma failed: " + failed.reason;

  EXPECT_NE(qz::TextReport(report).find("\n  " + line + "\n"), std::string::npos);
  // Comparing the whole vector shows that the other replicates and methods raise no warning.
  EXPECT_EQ(qz::DiagnosticsWarnings(diagnostics), std::vector<std::string>{"jackknife " + line});

  const json object = json::parse(qz::JsonReport(report))["diagnostics"];
  const json& fit = object["jackknife"]["replicates"][2]["fits"]["mean_sigma"];
  EXPECT_EQ(fit["status"], "failed");
  EXPECT_EQ(fit["reason"], failed.reason);
  EXPECT_EQ(object["jackknife"]["methods"]["mean_sigma"]["failed"], 1);
  // Four replicates, one per item, of which one failed, leave 3 for the standard errors.
  EXPECT_EQ(object["jackknife"]["methods"]["mean_sigma"]["used"], 3);

  // the Mean/Sigma row of the CSV: its SEs over 3 replicates, 1 failed
  const std::string fields = FieldsAfter(CsvRow(report, qz::Method::meanSigma), kMethodColumns);
  const qz::JackknifeEstimate& estimate = diagnostics.jackknife->estimates[3];
  // The row ends after the failed count because no multi-start check ran, so its columns are
  // absent, not empty.
  EXPECT_EQ(fields, "," + qz::CsvNumber(estimate.slopeSe) + "," +
                        qz::CsvNumber(estimate.interceptSe) + ",3,1");
  const std::string meanMean = FieldsAfter(CsvRow(report, qz::Method::meanMean), kMethodColumns);
  EXPECT_EQ(meanMean.substr(0, 1), ",");
  EXPECT_NE(meanMean.find(",4,0"), std::string::npos);
}

// Fills in only the reason, as for a jackknife that could not run, and checks that no format
// passes this over in silence.
TEST(DiagnosticsJackknife, TooFewItemsIsSaidInEveryFormat) {
  qz::DiagnosticsResult diagnostics;
  diagnostics.jackknife = qz::JackknifeResult{};
  diagnostics.jackknife->reason = "the jackknife needs at least 3 common items";
  const qz::LinkResult link = ExactLink();
  const qz::Report report = qztest::ReportOf(link, diagnostics);
  EXPECT_EQ(qz::TextReport(report), qz::TextReport(qztest::ReportOf(link)) +
                                        "\nJackknife: " + diagnostics.jackknife->reason + "\n");
  EXPECT_EQ(
      qz::DiagnosticsWarnings(diagnostics),
      std::vector<std::string>{"the jackknife needs at least 3 common items; no jackknife SEs"});
  const json object = json::parse(qz::JsonReport(report))["diagnostics"];
  EXPECT_EQ(object["jackknife"]["available"], false);
  EXPECT_EQ(object["jackknife"]["reason"], diagnostics.jackknife->reason);
  // Four commas are four empty fields: the jackknife's columns stay in the table even though there
  // is nothing to put in them.
  EXPECT_EQ(FieldsAfter(CsvRow(report, qz::Method::stockingLord), kMethodColumns), ",,,,");
}

TEST(StartsWarning, NamesTheMethodTheLowerStartAndTheFailures) {
  qz::MethodStarts starts;
  starts.method = qz::Method::haebara;
  starts.checked = true;
  starts.classicCriterion = 2.5;
  // A checked method without failed starts and without a lower criterion gives the empty string,
  // which means no warning.
  EXPECT_EQ(qz::StartsWarning(starts), "");
  qz::StartFit lower;
  lower.start = {1.25, -0.5};
  lower.status = qz::MethodStatus::ran;
  lower.slope = 0.75;
  lower.intercept = 0.125;
  lower.criterion = 2.0;
  qz::StartFit failed;
  failed.status = qz::MethodStatus::failed;
  // The failed fit comes first on purpose: lowestStart is an index into `fits`, so 1 must pick
  // `lower`, and a writer that took the first fit would name the wrong start.
  starts.fits = {failed, lower};
  starts.failedStarts = 1;
  starts.lowestStart = 1;
  EXPECT_EQ(qz::StartsWarning(starts),
            "Haebara: the start at slope 1.25, intercept -0.5 reached a lower criterion 2 "
            "(slope 0.75, intercept 0.125) than the classic start's 2.5; 1 of 2 starts failed; "
            "the reported solution is the classic start's");
  // With the classic refit failed there is no criterion to compare the starts with, so the message
  // gives the reason for that failure instead of a lower start.
  qz::MethodStarts refitFailed;
  refitFailed.method = qz::Method::stockingLord;
  refitFailed.checked = true;
  refitFailed.classicRefit.status = qz::MethodStatus::failed;
  refitFailed.classicRefit.reason = "too many iterations in dfpmin";
  EXPECT_EQ(qz::StartsWarning(refitFailed),
            "Stocking-Lord: the polished refit from the classic start failed (too many iterations "
            "in dfpmin), so no start could be compared; the reported solution is the classic "
            "start's");
}

}  // namespace
