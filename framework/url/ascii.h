// ASCII byte tests and the dot split that the parser, the host parser, percent-decoding and
// the pattern compiler share, and the command channel reads JSON escapes with. Locale-free on
// purpose: a URL's syntax is ASCII whatever the user's locale. Internal to the framework.
#pragma once

#include <cstddef>
#include <string_view>

namespace fw::url {

// `c` is a char, a byte value or the parser's end of input (-1); negative values are never ASCII.
// https://infra.spec.whatwg.org/#ascii-alpha
constexpr bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// https://infra.spec.whatwg.org/#ascii-digit
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
// https://infra.spec.whatwg.org/#ascii-hex-digit
constexpr bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr int hex_value(int c) {  // of a byte for which is_hex holds
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
// https://infra.spec.whatwg.org/#ascii-lowercase, one byte at a time
constexpr char to_lower(int c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c); }

// https://infra.spec.whatwg.org/#strictly-split
// Appends the items of `input` split on `separator` to `parts` (a vector of string views or
// of strings), keeping empty items: "a..b" gives "a", "", "b" and "" gives "".
template <class Parts>
void strictly_split(std::string_view input, char separator, Parts& parts) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = input.find(separator, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(input.substr(start));
      return;
    }
    parts.emplace_back(input.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace fw::url
