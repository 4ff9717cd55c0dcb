/*
 * Prints the diagnostic by explicit length, needing no terminating null, then aborts.
 */
#include "invariant.h"

#include <cstdio>
#include <cstdlib>

void invariant_failed(std::string_view diagnostic) {
  std::fprintf(stderr, "quenvar: %.*s\n", static_cast<int>(diagnostic.size()), diagnostic.data());
  std::fflush(stderr);
  std::abort();
}
