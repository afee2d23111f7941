// The default end of the fatal numeric path: report and exit (see nrexit in nrutil.h).
#include <cstdio>
#include <cstdlib>

#include "Numeric/num_recipes/nrutil.h"

void nrexit(const char* message) {
  std::fprintf(stderr, "Numerical Recipes run-time error...\n");
  std::fprintf(stderr, "%s\n", message);
  std::fprintf(stderr, "...now exiting to system...\n");
  std::exit(1);
}
