// The one way the program ends on a fatal condition, from any thread: the report goes to the
// standard error stream in one write, then the process ends at once, without unwinding, without
// clean-up and without closing windows.
#pragma once

#include <string_view>

namespace fw {

// The exit status of a fatal end.
inline constexpr int kFatalExitCode = 101;
// The exit status when the application's setup hook fails; it tells a program that could not
// set itself up apart from one that failed later.
inline constexpr int kSetupFailedExitCode = 1;

// Writes `report` and a newline to the standard error stream and ends the process with
// `exit_code`.
[[noreturn]] void fatal(std::string_view report, int exit_code = kFatalExitCode);

}  // namespace fw
