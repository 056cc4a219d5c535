#include "main/cli_options.h"

#include <algorithm>
#include <string_view>

namespace tilvo {

CliOption scan_cli_options(std::span<const std::string> args) {
  const auto has = [&](std::string_view option) {
    return std::ranges::find(args, option) != args.end();
  };
  if (has("--tilvo-signin-state")) return CliOption::SigninState;
  if (has("--tilvo-signout")) return CliOption::Signout;
  return CliOption::None;
}

}  // namespace tilvo
