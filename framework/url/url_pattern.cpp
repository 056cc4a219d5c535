#include "url/url_pattern.h"

#include <charconv>
#include <optional>

#include "url/ascii.h"
#include "url/host.h"
#include "url/percent_encoding.h"

namespace fw::url {
namespace {

// A lower-cased code point of a scheme, as the URL parser's scheme state takes them
// (https://url.spec.whatwg.org/#scheme-state).
constexpr bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || is_digit(c) || c == '+' || c == '-' || c == '.';
}

// Characters that open groups, regular expressions, modifiers or escapes in the full pattern
// syntax (https://urlpattern.spec.whatwg.org/#tokenize). The subset here takes none of them; a
// ":name" part fails as a port.
constexpr bool is_pattern_syntax(char c) {
  return c == '(' || c == ')' || c == '{' || c == '}' || c == '+' || c == '\\';
}

// The forbidden domain code points (https://url.spec.whatwg.org/#forbidden-domain-code-point)
// but ":", which ends the hostname, and "\", which is refused before as pattern syntax.
constexpr bool is_forbidden_in_hostname(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || c == '#' || c == '/' || c == '<' || c == '>' ||
         c == '?' || c == '@' || c == '[' || c == ']' || c == '^' || c == '|' || c == '%' ||
         c == 0x7F;
}

// A component the table leaves open must be absent, empty or a lone "*".
bool is_open(std::string_view component) { return component.empty() || component == "*"; }

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::optional<std::size_t> star;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star) {
      p = *star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create, for a constructor string
std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view constructor_string) {
  const std::string source(constructor_string);
  // Bytes that are not UTF-8 read as U+FFFD, as they do in a URL.
  const std::string scrubbed = utf8_scrub(constructor_string);
  const std::string_view text = scrubbed;
  auto refuse = [&source](std::string_view why) {
    return std::unexpected("invalid URL pattern \"" + source + "\": " + std::string(why));
  };

  UrlPattern pattern;
  pattern.source_ = source;

  for (char c : text) {
    if (is_pattern_syntax(c)) {
      return refuse("groups, named parts, regular expressions and modifiers are not supported");
    }
  }
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos || separator == 0) {
    return refuse("a scheme followed by \"://\" is required");
  }
  // https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol, for fixed text.
  for (char c : text.substr(0, separator)) {
    const char lower = to_lower(c);
    if (!is_scheme_char(lower)) return refuse("the scheme must be fixed text");
    pattern.protocol_.push_back(lower);
  }
  if (!(pattern.protocol_[0] >= 'a' && pattern.protocol_[0] <= 'z')) {
    return refuse("the scheme must start with a letter");
  }

  // The components that follow, split off as in a URL; for fixed text this is how the
  // constructor string parser reads them
  // (https://urlpattern.spec.whatwg.org/#parse-a-constructor-string).
  std::string_view rest = text.substr(separator + 3);
  const std::size_t hash_at = rest.find('#');
  const std::string_view hash =
      hash_at == std::string_view::npos ? std::string_view() : rest.substr(hash_at + 1);
  rest = rest.substr(0, hash_at);
  const std::size_t search_at = rest.find('?');
  const std::string_view search =
      search_at == std::string_view::npos ? std::string_view() : rest.substr(search_at + 1);
  rest = rest.substr(0, search_at);
  const std::size_t path_at = rest.find('/');
  const std::string_view pathname =
      path_at == std::string_view::npos ? std::string_view() : rest.substr(path_at);
  std::string_view authority = rest.substr(0, path_at);

  if (!is_open(search)) return refuse("only \"*\" is supported for the search");
  if (!is_open(hash)) return refuse("only \"*\" is supported for the hash");
  if (!(is_open(pathname) || pathname == "/" || pathname == "/*")) {
    return refuse("only \"*\" is supported for the pathname");
  }
  const std::size_t at_sign = authority.rfind('@');
  if (at_sign != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at_sign);
    const std::size_t colon = userinfo.find(':');
    if (!is_open(userinfo.substr(0, colon)) ||
        (colon != std::string_view::npos && !is_open(userinfo.substr(colon + 1)))) {
      return refuse("only \"*\" is supported for the username and password");
    }
    authority.remove_prefix(at_sign + 1);
  }

  if (authority.starts_with('[')) return refuse("an IPv6 address is not supported as hostname");
  const std::size_t port_at = authority.find(':');
  const std::string_view hostname = authority.substr(0, port_at);
  if (port_at != std::string_view::npos) {
    const std::string_view port = authority.substr(port_at + 1);
    if (!port.empty()) {
      unsigned value = 0;
      const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
      if (error != std::errc() || end != port.data() + port.size() || value > 65535) {
        return refuse("the port must be a number from 0 to 65535");
      }
      // As in a URL, the scheme's default port is the same as naming none
      // (https://urlpattern.spec.whatwg.org/#canonicalize-a-port).
      if (default_port(pattern.protocol_) != value) pattern.port_ = std::to_string(value);
    }
  }

  if (hostname.empty()) return refuse("a hostname is required");
  std::string literal;
  // Each run of fixed hostname text is written as a parsed URL writes its host, so that
  // "APP.example" or "0x7f.1" compare as "app.example" and "127.0.0.1" do
  // (https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname).
  const bool special = is_special_scheme(pattern.protocol_);
  auto flush_literal = [&]() -> bool {
    if (literal.empty()) return true;
    auto host = parse_host(literal, !special);
    if (!host) return false;
    pattern.hostname_ += *host;
    literal.clear();
    return true;
  };
  for (std::size_t i = 0; i < hostname.size(); ++i) {
    const char c = hostname[i];
    if (is_forbidden_in_hostname(c)) {
      return refuse("the hostname may hold only fixed text and \"*\"");
    }
    if (c == '*') {
      if (!flush_literal()) return refuse("the hostname is not a valid host");
      pattern.hostname_.push_back('*');
    } else {
      literal.push_back(c);
    }
  }
  if (!flush_literal()) return refuse("the hostname is not a valid host");
  return pattern;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match, for a protocol, port and hostname
bool UrlPattern::matches(const Url& url) const {
  return url.scheme() == protocol_ && url.port() == port_ &&
         wildcard_match(hostname_, url.hostname());
}

}  // namespace fw::url
