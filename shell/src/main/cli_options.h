// The command-line options that the entry answers before the window program is loaded.
#pragma once

#include <span>
#include <string>

namespace tilvo {

enum class CliOption { None, SigninState, Signout };

// The sign-in option named anywhere in `args` (the program's path first); the state option
// wins over the sign-out option. Only whole, exact arguments count.
CliOption scan_cli_options(std::span<const std::string> args);

}  // namespace tilvo
