#include <string>

#include "link/Names.h"
#include "qzlink/CsvFields.h"
#include "qzlink/DiagnosticsWriters.h"
#include "qzlink/Writers.h"

namespace qz {
namespace {

constexpr char kHeader[] =
    "method,status,reason,slope,intercept,points,point_count,direction,criterion,"
    "gradient_intercept,gradient_slope,iterations";

std::string Row(const MethodResult& m) {
  std::string row = std::string(MethodKey(m.method)) + "," + StatusWord(m.status) + "," +
                    CsvField(m.reason) + "," + CsvNumber(m.slope) + "," + CsvNumber(m.intercept);
  if (IsCurveMethod(m.method) && m.status != MethodStatus::notRun) {
    row += std::string(",") + PointSourceWord(m.points) + "," + std::to_string(m.nPoints) + "," +
           DirectionWord(m.direction) + ",";
    // A fit a fatal numeric report ended has no result to describe: empty fields.
    row += m.fitReturned ? CsvNumber(m.criterion) + "," + CsvNumber(m.gradientIntercept) + "," +
                               CsvNumber(m.gradientSlope) + "," + std::to_string(m.iterations)
                         : ",,,";
  } else {
    row += ",,,,,,,";
  }
  return row;
}

}  // namespace

std::string FormatCsv(const LinkResult& result) { return FormatCsv(result, DiagnosticsResult{}); }

std::string FormatCsv(const LinkResult& result, const DiagnosticsResult& diagnostics) {
  std::string text = kHeader + CsvDiagnosticsHeader(diagnostics) + "\n";
  for (Method method : kMethods) {
    text += Row(result.of(method)) + CsvDiagnosticsFields(diagnostics, method) + "\n";
  }
  return text + CsvDriftTable(diagnostics);
}

}  // namespace qz
