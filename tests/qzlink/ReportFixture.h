// A report's worth of results for the writer tests: the drifted fixture with a hostile item name
// and a hostile input name, every diagnostic computed; and the same with an equating run.
#ifndef QZ_TESTS_QZLINK_REPORTFIXTURE_H
#define QZ_TESTS_QZLINK_REPORTFIXTURE_H

#include <cstddef>
#include <string>
#include <vector>

#include "../link/LinkFixtures.h"
#include "TestSupport.h"
#include "link/CurvePlots.h"
#include "link/diagnostics/Diagnostics.h"
#include "link/equating/Equating.h"
#include "link/equating/EquatingJackknife.h"
#include "link/fit/Link.h"
#include "qzlink/Writers.h"

namespace qztest {

constexpr char kHostileName[] = "<b>&\"";
constexpr char kHostileInputName[] = "in<i>put</i> & \"x\".txt";

// Owns everything a Report of a link with every diagnostic points to.
struct ReportFixture {
  qz::LinkInput input;
  qz::LinkResult link;
  qz::DiagnosticsResult diagnostics;
  qz::TestCurvePlot curves;

  ReportFixture() {
    input = ExactInput();
    input.inputName = kHostileInputName;
    qztest::EditItems(input.linkItems, [](std::vector<qz::Item>& items) {
      items[0].b += 1.0;  // the drifted item
      items[3].name = kHostileName;
    });
    qztest::EditItems(input.newCommon,
                      [](std::vector<qz::Item>& items) { items[3].name = kHostileName; });
    const qz::Settings settings;
    link = qz::LinkForms(input, settings);
    qz::DiagnosticsRequest request;
    request.jackknife = true;
    request.drift = qz::DriftOptions{};
    request.drift->dropFlagged = true;
    request.starts = 4;
    diagnostics = qz::RunDiagnostics(input, settings, link, request, 4);
    curves = qz::TestCurvesOnOldScale(input, link);
  }

  qz::Report Report() const { return {&input, &link, &diagnostics, nullptr, &curves}; }
};

constexpr char kHostileOldFormName[] = "old<i>form</i>.txt";

// The report of an equating run on top of ReportFixture: the new form is the input's, the old
// form its link items (the hostile one slightly moved, so that a warning names it), both groups
// the default quadrature, the coefficients Stocking-Lord's, the jackknife carried into the scores.
// `link` with the default quadrature of 21 points.
inline qz::LinkResult QuadratureOf21(qz::LinkResult link) {
  link.settings.quadraturePoints = 21;
  return link;
}

struct EquatingReportFixture : ReportFixture {
  qz::EquatingResult equating;

  EquatingReportFixture() {
    std::vector<qz::Item> oldItems = input.linkItems.Items();
    oldItems[3].b += 0.05;
    const qz::EquatingForms forms =
        qz::FormsOfInput(input, QuadratureOf21(link), oldItems, kHostileOldFormName);
    const qz::MethodResult& method = link.of(qz::Method::stockingLord);
    const qz::EquatingOutcome outcome = qz::EquateForms(
        forms, qz::Method::stockingLord, method.slope, method.intercept, qz::EquatingSettings{});
    equating = outcome.result;
    equating.standardErrors =
        qz::EquatingJackknife(forms, *diagnostics.jackknife, qz::Method::stockingLord, {});
  }

  qz::Report Report() const {
    qz::Report report = ReportFixture::Report();
    report.equating = &equating;
    return report;
  }
};

// The report of `link` with `diagnostics` (none by default), of an input with no name; `link`
// and `diagnostics` must outlive the report.
inline qz::Report ReportOf(const qz::LinkResult& link,
                           const qz::DiagnosticsResult& diagnostics = qz::DiagnosticsResult{}) {
  static const qz::LinkInput unnamed;
  return {&unnamed, &link, &diagnostics, nullptr};
}

// The report of an equating run, whose text, JSON and CSV show `equating` alone.
inline qz::Report ReportOf(const qz::EquatingResult& equating) {
  static const qz::LinkResult noLink;
  static const qz::DiagnosticsResult noDiagnostics;
  qz::Report report = ReportOf(noLink, noDiagnostics);
  report.equating = &equating;
  return report;
}

// Occurrences of `needle` in `text`.
inline std::size_t Count(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace qztest

#endif  // QZ_TESTS_QZLINK_REPORTFIXTURE_H
