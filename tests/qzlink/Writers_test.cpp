// Tests of the text, JSON and CSV writers on a hand-made link result: every field where the format
// puts it, numbers that read back to the same doubles, not-finite numbers as null with a note
// (JSON) or as nan/inf (CSV), and methods that did not run or failed.
#include "qzlink/Writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ReportFixture.h"
#include "TestSupport.h"

namespace {

using nlohmann::json;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A result whose numbers need all 17 digits, with one method of each status.
qz::LinkResult SampleResult() {
  // Settings not assigned here keep their defaults, and the JSON test expects those too: 41
  // quadrature points, classic points off and the old scale for Stocking-Lord.
  qz::LinkResult r;
  r.inputName = "forms, \"full\".txt";
  r.settings.sdNm1 = true;
  r.settings.D = 1.0;
  r.settings.haebaraDirection = qz::Direction::newScale;
  r.nCommon = 4;
  // The three values belong to a, b and c in that order. Neither 1/3 nor -2/7 has an exact binary
  // form, so a writer that drops digits is caught.
  r.newForm.mean = {1.0 / 3.0, -2.0 / 7.0, 0.2};
  // nextafter gives the double directly above 0.05; printed with too few digits it would read back
  // as 0.05 itself.
  r.newForm.sd = {0.1, 0.7, std::nextafter(0.05, 1.0)};
  r.oldForm.mean = {1.1, -0.3, 0.19};
  r.oldForm.sd = {0.2, 0.8, 0.04};
  qz::MethodResult& sl = r.methods[0];
  sl.method = qz::Method::stockingLord;
  sl.status = qz::MethodStatus::ran;
  sl.slope = 1.0 / 3.0 + 1.0;
  sl.intercept = -0.1234567890123456789;
  sl.points = qz::PointSource::quadrature;
  sl.nPoints = 41;
  sl.direction = qz::Direction::oldScale;
  sl.startSlope = 1.25;
  sl.startIntercept = -0.125;
  sl.fitReturned = true;
  sl.criterion = 1.2345e-7;
  sl.gradientIntercept = -3e-9;
  sl.gradientSlope = 4.5e-10;
  sl.iterations = 7;
  qz::MethodResult& hb = r.methods[1];
  hb.method = qz::Method::haebara;
  hb.status = qz::MethodStatus::failed;
  hb.reason = "line search: roundoff problem, in lnsrch";
  // A failed method is given coefficients that are not finite, so that the tests can tell a value
  // withheld because of the status from one that is merely not finite.
  hb.slope = kNaN;
  hb.intercept = kInf;
  hb.points = qz::PointSource::given;
  hb.nPoints = 5;
  hb.direction = qz::Direction::newScale;
  hb.fitReturned = true;  // a result that is not finite
  hb.criterion = -kInf;
  // Some C libraries print a NaN with its sign bit set as "-nan"; the writers are expected to give
  // plain "nan" in CSV and "NaN" in the JSON note.
  hb.gradientSlope = -kNaN;  // a NaN with its sign bit set, as arithmetic on NaNs often leaves
  qz::MethodResult& mm = r.methods[2];
  mm.method = qz::Method::meanMean;
  mm.status = qz::MethodStatus::ran;
  mm.slope = 0.9;
  mm.intercept = 0.1;
  qz::MethodResult& ms = r.methods[3];
  ms.method = qz::Method::meanSigma;
  ms.status = qz::MethodStatus::notRun;
  ms.reason = "no reason, really";
  r.warnings.push_back({qz::InputProblem::Severity::warning, 12, "a name was cut"});
  return r;
}

TEST(JsonWriter, WritesEveryFieldAndRoundTripsNumbers) {
  const qz::LinkResult r = SampleResult();
  // A report holds pointers, and the default diagnostics are a temporary that lives until the end
  // of this statement. Keeping the report in a variable for later use would leave it pointing to a
  // destroyed object.
  const json doc = json::parse(qz::JsonReport(qztest::ReportOf(r)));
  // ReportOf passes an input without a name, so the name expected here is the one stored in the
  // link result. Its quotes and comma must survive escaping and parsing.
  EXPECT_EQ(doc["input"], r.inputName);
  EXPECT_EQ(doc["settings"]["sd"], "n-1");
  EXPECT_EQ(doc["settings"]["D"].get<double>(), 1.0);
  EXPECT_EQ(doc["settings"]["haebara_direction"], "new");
  EXPECT_EQ(doc["settings"]["stocking_lord_direction"], "old");
  EXPECT_EQ(doc["settings"]["classic_points"], false);
  EXPECT_EQ(doc["settings"]["quadrature_points"], 41);
  EXPECT_EQ(doc["common_items"], 4);
  EXPECT_EQ(doc["moments"]["new"]["a"]["mean"].get<double>(), 1.0 / 3.0);
  EXPECT_EQ(doc["moments"]["new"]["b"]["mean"].get<double>(), -2.0 / 7.0);
  EXPECT_EQ(doc["moments"]["new"]["c"]["sd"].get<double>(), std::nextafter(0.05, 1.0));
  EXPECT_EQ(doc["moments"]["old"]["b"]["sd"].get<double>(), 0.8);

  const json& sl = doc["methods"]["stocking_lord"];
  EXPECT_EQ(sl["status"], "ran");
  // doc is const, so indexing an absent key would not insert a null but break a precondition of
  // the library; absence has to be tested with contains.
  EXPECT_FALSE(sl.contains("reason"));
  EXPECT_EQ(sl["slope"].get<double>(), 1.0 / 3.0 + 1.0);
  EXPECT_EQ(sl["intercept"].get<double>(), -0.1234567890123456789);
  EXPECT_EQ(sl["points"], "quadrature");
  EXPECT_EQ(sl["point_count"], 41);
  EXPECT_EQ(sl["direction"], "old");
  EXPECT_EQ(sl["criterion"].get<double>(), 1.2345e-7);
  EXPECT_EQ(sl["gradient"]["intercept"].get<double>(), -3e-9);
  EXPECT_EQ(sl["gradient"]["slope"].get<double>(), 4.5e-10);
  EXPECT_EQ(sl["start"]["slope"].get<double>(), 1.25);
  EXPECT_EQ(sl["iterations"], 7);

  const json& mm = doc["methods"]["mean_mean"];
  EXPECT_EQ(mm["slope"].get<double>(), 0.9);
  EXPECT_FALSE(mm.contains("points"));
  const json& ms = doc["methods"]["mean_sigma"];
  EXPECT_EQ(ms["status"], "not_run");
  EXPECT_EQ(ms["reason"], "no reason, really");

  // The size is asserted first because indexing a const array past its end is undefined.
  ASSERT_EQ(doc["warnings"].size(), 1u);
  EXPECT_EQ(doc["warnings"][0]["line"], 12);
  EXPECT_EQ(doc["warnings"][0]["message"], "a name was cut");
}

TEST(JsonWriter, NotFiniteNumbersAreNullWithANote) {
  const json doc = json::parse(qz::JsonReport(qztest::ReportOf(SampleResult())));
  const json& hb = doc["methods"]["haebara"];
  EXPECT_EQ(hb["status"], "failed");
  EXPECT_EQ(hb["reason"], "line search: roundoff problem, in lnsrch");
  // A failed method has no coefficients to note: null, whatever its fields hold.
  EXPECT_TRUE(hb["slope"].is_null());
  EXPECT_TRUE(hb["intercept"].is_null());
  EXPECT_TRUE(hb["criterion"].is_null());
  EXPECT_TRUE(hb["gradient"]["slope"].is_null());
  const std::vector<std::string> notes = doc["notes"];
  // The whole list is compared, so a note for the NaN slope or the infinite intercept would fail
  // the test, as would another order of the two.
  EXPECT_EQ(notes, (std::vector<std::string>{"methods.haebara.criterion is -Infinity",
                                             "methods.haebara.gradient.slope is NaN"}));
  const json& ms = doc["methods"]["mean_sigma"];
  EXPECT_EQ(ms["status"], "not_run");
  EXPECT_TRUE(ms["slope"].is_null() && ms["intercept"].is_null());
}

// The fields of one CSV line; quoted fields unquoted.
std::vector<std::string> CsvFields(const std::string& line) {
  // Starting from one empty field makes n separating commas yield n + 1 fields, and an empty line
  // one empty field.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    // This case must come before the plain quote below, or a doubled quote would toggle the state
    // twice and vanish. The line "a, ""b""",c gives two fields: a, "b" and c.
    if (quoted && ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (ch == '"') {
      quoted = !quoted;
    } else if (ch == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += ch;
    }
  }
  return fields;
}

TEST(CsvWriter, HeaderAndOneRowPerMethod) {
  const std::vector<std::string> lines =
      qztest::SplitLines(qz::CsvReport(qztest::ReportOf(SampleResult())));
  // One header and four methods make five lines; a method that failed or did not run still has its
  // row.
  ASSERT_EQ(lines.size(), 5u);
  const std::vector<std::string> header = CsvFields(lines[0]);
  ASSERT_EQ(header.size(), 12u);
  EXPECT_EQ(header[0], "method");
  EXPECT_EQ(header[3], "slope");
  EXPECT_EQ(header[11], "iterations");

  const std::vector<std::string> sl = CsvFields(lines[1]);
  ASSERT_EQ(sl.size(), 12u);
  EXPECT_EQ(sl[0], "stocking_lord");
  EXPECT_EQ(sl[1], "ran");
  EXPECT_EQ(std::strtod(sl[3].c_str(), nullptr), 1.0 / 3.0 + 1.0);
  EXPECT_EQ(std::strtod(sl[4].c_str(), nullptr), -0.1234567890123456789);
  EXPECT_EQ(sl[5], "quadrature");
  EXPECT_EQ(sl[6], "41");
  EXPECT_EQ(sl[7], "old");
  EXPECT_EQ(std::strtod(sl[8].c_str(), nullptr), 1.2345e-7);
  EXPECT_EQ(sl[11], "7");

  const std::vector<std::string> hb = CsvFields(lines[2]);
  ASSERT_EQ(hb.size(), 12u);
  EXPECT_EQ(hb[1], "failed");
  // The reason contains a comma, so it stays one field only if the writer quoted it; otherwise the
  // count of 12 above would be off.
  EXPECT_EQ(hb[2], "line search: roundoff problem, in lnsrch");
  EXPECT_EQ(hb[3], "") << "no coefficients of a failed method";
  EXPECT_EQ(hb[4], "");
  // The criterion and gradient of the failed fit are still written, unlike its coefficients, and
  // CSV spells them out where JSON has null.
  EXPECT_EQ(hb[8], "-inf");
  EXPECT_EQ(hb[10], "nan");

  const std::vector<std::string> mm = CsvFields(lines[3]);
  ASSERT_EQ(mm.size(), 12u);
  EXPECT_EQ(mm[0], "mean_mean");
  EXPECT_EQ(mm[3], "0.90000000000000002");  // 0.9 to 17 significant digits
  // Columns that do not apply to a method stay empty rather than being dropped, so every checked
  // row lines up with the header.
  EXPECT_EQ(mm[5], "");
  EXPECT_EQ(mm[11], "");
  const std::vector<std::string> ms = CsvFields(lines[4]);
  EXPECT_EQ(ms[1], "not_run");
  EXPECT_EQ(ms[2], "no reason, really");
}

TEST(TextWriter, ShowsEveryMethodForAPerson) {
  const std::string text = qz::TextReport(qztest::ReportOf(SampleResult()));
  EXPECT_NE(text.find("forms, \"full\".txt"), std::string::npos);
  EXPECT_NE(text.find("Common items: 4"), std::string::npos);
  EXPECT_NE(text.find("SD divisor: n-1"), std::string::npos);
  // 4/3 and -0.12345678901 to six decimals.
  EXPECT_NE(text.find("Stocking-Lord     1.333333    -0.123457  41 quadrature points, old scale"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Haebara       failed: line search: roundoff problem"), std::string::npos)
      << text;
  // The newline directly after the intercept shows that no point count or scale follows for a
  // method without points.
  EXPECT_NE(text.find("  Mean/Mean         0.900000     0.100000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Mean/Sigma    not run: no reason, really"), std::string::npos) << text;
  // The slope printed as 1.333333 cannot satisfy this search, since its digit before the decimal
  // point is 1.
  EXPECT_NE(text.find("0.333333"), std::string::npos);  // the new form's mean of a
}

}  // namespace
