// Fields of the CSV writers and the items file: numbers that read back to the same double, and
// quoted text.
//
// Module state: none.
#ifndef QZ_QZLINK_CSVFIELDS_H
#define QZ_QZLINK_CSVFIELDS_H

#include <string>

#include "link/input/CsvRecords.h"

namespace qz {

// %.17g: 17 significant digits carry any double through text and back unchanged; not-finite
// values print as nan (whatever its sign bit), inf and -inf.
std::string CsvNumber(double value);

// A field of a comma-separated file (CsvCell): quoted when it holds a comma, a quote or a line end
// or begins or ends with a blank; quotes inside doubled.
std::string CsvField(const std::string& text);

}  // namespace qz

#endif  // QZ_QZLINK_CSVFIELDS_H
