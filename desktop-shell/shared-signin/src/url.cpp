#include "shared-signin/src/url.h"

#include "shared-signin/src/text.h"

namespace tilvo::signin {

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    const bool unreserved = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                            (c >= 'a' && c <= 'z') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string sanitize_next_path(std::string_view text) {
  // Invalid UTF-8 has no white space to trim by the Unicode rule; take the bytes as they are.
  if (is_valid_utf8(text)) text = trim_unicode_space(text);
  if (const auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
    text.remove_prefix(scheme_end + 3);
  }
  // Whatever comes before the first separator is a host and is dropped.
  const auto sep = text.find_first_of("/?#");
  if (sep == std::string_view::npos) return "/";
  std::string path;
  if (text[sep] != '/') path = "/";
  path.append(text.substr(sep));
  std::size_t slashes = 0;
  while (slashes + 1 < path.size() && path[slashes] == '/' && path[slashes + 1] == '/') ++slashes;
  path.erase(0, slashes);
  return path.empty() ? "/" : path;
}

std::string session_url(const SigninSettings& settings, std::string_view ticket,
                        std::string_view next) {
  return settings.service_origin + "/api/sso/session?ticket=" + percent_encode(ticket) +
         "&next=" + percent_encode(next);
}

}  // namespace tilvo::signin
