#include "qzlink/CsvFields.h"

#include <cmath>
#include <cstdio>

namespace qz {
namespace {

// Significant digits that carry any double through text and back unchanged.
constexpr int kRoundTripDigits = 17;

}  // namespace

std::string RoundTrip(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", kRoundTripDigits, value);
  return text;
}

std::string CsvNumber(double value) {
  // The C library writes a NaN with its sign bit set as -nan; a NaN has no sign to speak of.
  if (std::isnan(value)) return "nan";
  return RoundTrip(value);
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

}  // namespace qz
