#include "url/percent_encoding.h"

#include <array>

#include "url/ascii.h"

namespace fw::url {
namespace {

// One bit per set for each ASCII byte, built once at compile time from the sets' definitions
// (https://url.spec.whatwg.org/#c0-control-percent-encode-set and the ones after it).
using SetTable = std::array<unsigned char, 128>;

constexpr unsigned bit(EncodeSet set) { return 1u << static_cast<unsigned>(set); }

constexpr SetTable build_table() {
  SetTable table{};
  auto add = [&table](unsigned char c, unsigned bits) {
    table[c] |= static_cast<unsigned char>(bits);
  };
  const unsigned all = bit(EncodeSet::kC0Control) | bit(EncodeSet::kFragment) |
                       bit(EncodeSet::kQuery) | bit(EncodeSet::kSpecialQuery) |
                       bit(EncodeSet::kPath) | bit(EncodeSet::kUserinfo) |
                       bit(EncodeSet::kComponent);
  const unsigned query_up = bit(EncodeSet::kQuery) | bit(EncodeSet::kSpecialQuery) |
                            bit(EncodeSet::kPath) | bit(EncodeSet::kUserinfo) |
                            bit(EncodeSet::kComponent);
  const unsigned path_up =
      bit(EncodeSet::kPath) | bit(EncodeSet::kUserinfo) | bit(EncodeSet::kComponent);
  const unsigned userinfo_up = bit(EncodeSet::kUserinfo) | bit(EncodeSet::kComponent);
  const unsigned component = bit(EncodeSet::kComponent);

  for (unsigned char c = 0; c < 0x20; ++c) add(c, all);
  add(0x7F, all);
  // Fragment: space " < > `
  for (unsigned char c : {' ', '"', '<', '>', '`'}) add(c, bit(EncodeSet::kFragment));
  // Query: space " # < >
  for (unsigned char c : {' ', '"', '#', '<', '>'}) add(c, query_up);
  // Special-query adds ' ; the path set does not include it.
  add('\'', bit(EncodeSet::kSpecialQuery));
  // Path: query set plus ? ^ ` { }
  for (unsigned char c : {'?', '^', '`', '{', '}'}) add(c, path_up);
  // Userinfo: path set plus / : ; = @ [ \ ] ^ |
  for (unsigned char c : {'/', ':', ';', '=', '@', '[', '\\', ']', '^', '|'}) add(c, userinfo_up);
  // Component: userinfo set plus $ % & + ,
  for (unsigned char c : {'$', '%', '&', '+', ','}) add(c, component);
  return table;
}

constexpr SetTable kTable = build_table();

constexpr char kHexUpper[] = "0123456789ABCDEF";

}  // namespace

// https://url.spec.whatwg.org/#percent-encoded-bytes: the sets of
// https://url.spec.whatwg.org/#c0-control-percent-encode-set onwards, byte by byte.
bool in_encode_set(unsigned char byte, EncodeSet set) {
  if (byte >= 0x80) return true;
  return (kTable[byte] & bit(set)) != 0;
}

// https://url.spec.whatwg.org/#string-utf-8-percent-encode
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set) {
  for (char ch : input) {
    const auto byte = static_cast<unsigned char>(ch);
    if (in_encode_set(byte, set)) {
      out.push_back('%');
      out.push_back(kHexUpper[byte >> 4]);
      out.push_back(kHexUpper[byte & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_hex(input[i + 1]) && is_hex(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

namespace {

// https://encoding.spec.whatwg.org/#utf-8-decoder, one sequence at a time.
// Length of the well-formed UTF-8 sequence at `s[i]`, or 0 with `*bad_len` set to the length
// of the maximal ill-formed prefix (at least 1), which becomes one U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t* bad_len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    *bad_len = 1;
    return 0;
  }
  std::size_t j = 1;
  for (; j <= need; ++j) {
    if (i + j >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[i + j]);
    if (b < lower || b > upper) break;
    lower = 0x80;
    upper = 0xBF;
  }
  if (j == need + 1) return need + 1;
  *bad_len = j;
  return 0;
}

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom-or-fail, without the output
bool is_valid_utf8(std::string_view input) {
  for (std::size_t i = 0; i < input.size();) {
    std::size_t bad = 0;
    const std::size_t n = utf8_sequence(input, i, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom, kept in UTF-8
std::string utf8_scrub(std::string_view input) {
  if (is_valid_utf8(input)) return std::string(input);
  std::string out;
  out.reserve(input.size() + 8);
  for (std::size_t i = 0; i < input.size();) {
    std::size_t bad = 0;
    const std::size_t n = utf8_sequence(input, i, &bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(input.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace fw::url
