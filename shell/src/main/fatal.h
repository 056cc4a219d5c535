// Fatal conditions: a report on the standard error stream, then the process ends at once
// without unwinding or clean-up.
#pragma once

#include <string_view>

namespace tilvo {

[[noreturn]] void fatal(std::string_view report);

}  // namespace tilvo
