// Fields of the CSV writers and the items file: numbers that read back to the same double, and
// quoted text.
//
// Module state: none.
#ifndef QZ_QZLINK_CSVFIELDS_H
#define QZ_QZLINK_CSVFIELDS_H

#include <string>

namespace qz {

// `value` with 17 significant digits (%.17g), which read back as the same double.
std::string RoundTrip(double value);

// %.17g: 17 significant digits carry any double through text and back unchanged; not-finite
// values print as nan (whatever its sign bit), inf and -inf.
std::string CsvNumber(double value);

// A field quoted when it holds a comma, a quote or a line end; quotes inside doubled.
std::string CsvField(const std::string& text);

}  // namespace qz

#endif  // QZ_QZLINK_CSVFIELDS_H
