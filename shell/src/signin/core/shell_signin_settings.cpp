/*
 * Builds the sign-in library's settings once, on the first call, and hands out the same object
 * from then on, so callers may keep the reference.
 */
#include "signin/core/shell_signin_settings.h"

#include <string>
#include <string_view>

#include "build_settings.h"
#include "runtime/fatal.h"

namespace tilvo::signin {

const SigninSettings& shell_signin_settings() {
  static const SigninSettings settings{tilvo::build::kSigninService,
                                       std::string("https://") + tilvo::build::kAppHost,
                                       [](std::string_view report) { fw::fatal(report); }};
  return settings;
}

}  // namespace tilvo::signin
