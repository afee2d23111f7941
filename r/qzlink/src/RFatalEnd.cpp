// The R package's end of the fatal numeric path where no handler is installed: an exception, which
// the glue hands to R as an error, instead of the report and exit of qz (nrexit.cpp is not part
// of the package). The engine adapter installs its own handler around every fit; this end keeps
// any other path from ending the R process.
#include <stdexcept>

#include "Numeric/num_recipes/nrutil.h"

void nrexit(const char* message) { throw std::runtime_error(message); }
