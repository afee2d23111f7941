#include "qzlink/CsvFields.h"

#include <cmath>

#include "link/input/CsvRecords.h"

namespace qz {

std::string CsvNumber(double value) {
  // The C library writes a NaN with its sign bit set as -nan; a NaN has no sign to speak of.
  if (std::isnan(value)) return "nan";
  return RoundTrip(value);
}

std::string CsvField(const std::string& text) { return CsvCell(text, kCommaSeparator); }

}  // namespace qz
