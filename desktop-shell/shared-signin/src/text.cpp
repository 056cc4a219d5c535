#include "shared-signin/src/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace tilvo::signin {
namespace {

// The code points with the White_Space property (Unicode 15), as closed ranges.
constexpr std::array<std::pair<char32_t, char32_t>, 10> kWhiteSpace{{
    {0x0009, 0x000D},
    {0x0020, 0x0020},
    {0x0085, 0x0085},
    {0x00A0, 0x00A0},
    {0x1680, 0x1680},
    {0x2000, 0x200A},
    {0x2028, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

bool is_white_space(char32_t c) {
  return std::ranges::any_of(kWhiteSpace,
                             [c](const auto& r) { return c >= r.first && c <= r.second; });
}

// Decodes the code point starting at `pos`; its length goes to `len`. Nothing when the bytes
// there are not a well-formed sequence (overlong forms and surrogates included).
std::optional<char32_t> decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  std::size_t n;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + n > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  len = n;
  return cp;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0, len = 0; pos < text.size(); pos += len) {
    if (!decode_at(text, pos, len)) return false;
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view text) {
  // Leading: decode forward.
  std::size_t start = 0;
  for (std::size_t len = 0; start < text.size(); start += len) {
    auto cp = decode_at(text, start, len);
    if (!cp || !is_white_space(*cp)) break;
  }
  // Trailing: step back over continuation bytes to each code point's start.
  std::size_t end = text.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t len = 0;
    auto cp = decode_at(text, begin, len);
    if (!cp || begin + len != end || !is_white_space(*cp)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

}  // namespace tilvo::signin
