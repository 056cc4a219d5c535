#include "runtime/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fw {

void fatal(std::string_view report, int exit_code) {
  std::string line(report);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(exit_code);
}

}  // namespace fw
