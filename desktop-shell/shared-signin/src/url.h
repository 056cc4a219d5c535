// Address helpers of the shared sign-in: the service origin, the single-sign-on hand-off address
// and the pieces it is made of.
#pragma once

#include <string>
#include <string_view>

namespace tilvo::signin {

// "https://" + the built-in application host; no port, path or trailing "/".
std::string service_origin();

// Every byte except ASCII letters, digits and - . _ ~ as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// Reduces an address or a path to a path on the same site (always starting with one "/"), so
// the hand-off can never send the browser to another host.
std::string sanitize_next_path(std::string_view text);

// service_origin() + "/api/sso/session?ticket=" + encoded ticket + "&next=" + encoded next.
std::string session_url(std::string_view ticket, std::string_view next);

}  // namespace tilvo::signin
