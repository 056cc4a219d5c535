// How the two sign-in options end: their one line on the given stream, then the exit code.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tilvo::signin {

[[noreturn]] inline void print_and_exit(std::FILE* stream, const std::string& line, int code) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
  std::_Exit(code);
}

}  // namespace tilvo::signin
