#include <string>

#include "link/Names.h"
#include "qzlink/TextFormat.h"
#include "qzlink/Version.h"
#include "qzlink/Writers.h"

namespace qz {
namespace {

std::string MomentsRows(const char* form, const Moments& moments) {
  return Format("  %-8s mean %12.6f %12.6f %12.6f\n", form, moments.mean[0], moments.mean[1],
                moments.mean[2]) +
         Format("  %-8s sd   %12.6f %12.6f %12.6f\n", "", moments.sd[0], moments.sd[1],
                moments.sd[2]);
}

std::string CurveDetails(const MethodResult& m) {
  return Format("  %d %s points, %s scale%s, criterion %.6g, %d iterations", m.nPoints,
                PointSourceWord(m.points), DirectionWord(m.direction),
                m.direction == Direction::symmetric ? "s" : "", m.criterion, m.iterations);
}

std::string MethodRow(const MethodResult& m) {
  std::string row = Format("  %-14s", MethodTitle(m.method));
  if (m.status == MethodStatus::notRun) return row + "not run: " + m.reason + "\n";
  if (m.status == MethodStatus::failed) return row + "failed: " + m.reason + "\n";
  row += Format("%12.6f %12.6f", m.slope, m.intercept);
  if (IsCurveMethod(m.method)) row += CurveDetails(m);
  return row + "\n";
}

}  // namespace

std::string FormatText(const LinkResult& result) {
  std::string text = Format("qzlink %s: linking of ", kQzlinkVersion) + result.inputName + "\n";
  text += Format("Common items: %d   SD divisor: %s   D: %g\n\n", result.nCommon,
                 DivisorWord(result.settings.sdNm1), result.settings.D);
  text += Format("  %-13s %12s %12s %12s\n", "Moments", "a", "b", "c");
  text += MomentsRows("new form", result.newForm);
  text += MomentsRows("old form", result.oldForm);
  text += Format("\n  %-14s%12s %12s\n", "Method", "slope A", "intercept B");
  for (Method method : kMethods) text += MethodRow(result.of(method));
  text += "\ntheta_old = A * theta_new + B\n";
  return text;
}

}  // namespace qz
