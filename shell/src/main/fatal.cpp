/*
 * Prints a report to stderr and ends the process at once with status 101, running no exit handlers
 * or static destructors.
 */
#include "main/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace tilvo {

void fatal(std::string_view report) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(report.size()), report.data());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace tilvo
