// Address helpers of the shared sign-in: the single-sign-on hand-off address and the pieces it is
// made of.
#pragma once

#include <string>
#include <string_view>

#include "shared-signin/src/signin_settings.h"

namespace tilvo::signin {

// Every byte except ASCII letters, digits and - . _ ~ as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// Reduces an address or a path to a path on the same site (always starting with one "/"), so
// the hand-off can never send the browser to another host.
std::string sanitize_next_path(std::string_view text);

// The service origin + "/api/sso/session?ticket=" + encoded ticket + "&next=" + encoded next.
std::string session_url(const SigninSettings& settings, std::string_view ticket,
                        std::string_view next);

}  // namespace tilvo::signin
