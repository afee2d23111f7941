#include <cstdio>
#include <string>

#include "qzlink/Names.h"
#include "qzlink/Writers.h"

namespace qz {
namespace {

// Significant digits that carry any double through text and back unchanged.
constexpr int kRoundTripDigits = 17;

constexpr char kHeader[] =
    "method,status,reason,slope,intercept,points,point_count,direction,criterion,"
    "gradient_intercept,gradient_slope,iterations\n";

// %.17g prints not-finite values as nan, inf and -inf.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", kRoundTripDigits, value);
  return text;
}

// A field quoted when it holds a comma, a quote or a line end; quotes inside doubled.
std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

std::string Row(const MethodResult& m) {
  std::string row = std::string(MethodKey(m.method)) + "," + StatusWord(m.status) + "," +
                    Field(m.reason) + "," + Number(m.slope) + "," + Number(m.intercept);
  if (IsCurveMethod(m.method) && m.status != MethodStatus::notRun) {
    row += std::string(",") + PointSourceWord(m.points) + "," + std::to_string(m.nPoints) + "," +
           DirectionWord(m.direction) + "," + Number(m.criterion) + "," +
           Number(m.gradientIntercept) + "," + Number(m.gradientSlope) + "," +
           std::to_string(m.iterations);
  } else {
    row += ",,,,,,,";
  }
  return row + "\n";
}

}  // namespace

std::string FormatCsv(const LinkResult& result) {
  std::string text = kHeader;
  for (Method method : kMethods) text += Row(result.methods[static_cast<int>(method)]);
  return text;
}

}  // namespace qz
