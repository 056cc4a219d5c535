#include "url/host.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "url/ascii.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace fw::url {
namespace {

// https://url.spec.whatwg.org/#forbidden-host-code-point
constexpr bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Values past 2^32 are all equally out of range, so they saturate instead of wrapping.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

// https://url.spec.whatwg.org/#ipv4-number-parser
// Reads one dotted part of an IPv4 address in decimal, octal ("0" prefix) or hex ("0x").
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit = 0;
    if (radix == 16) {
      if (!is_hex(c)) return std::nullopt;
      digit = static_cast<unsigned>(hex_value(c));
    } else {
      if (!is_digit(c)) return std::nullopt;
      digit = static_cast<unsigned>(c - '0');
      if (digit >= radix) return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts;
  strictly_split(input, '.', parts);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto n = parse_ipv4_number(parts[i]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  const std::size_t count = parts.size();
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && is_hex(static_cast<char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  std::size_t best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress && *compress == i) {
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 0xF;
      if (d != 0 || started || shift == 0) {
        out.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::string out;
  percent_encode_append(out, input, EncodeSet::kC0Control);
  return out;
}

// The UTS #46 processor (https://www.unicode.org/reports/tr46/#Processing) with the options
// that https://url.spec.whatwg.org/#concept-domain-to-ascii gives it; ICU's instances are immutable
// and may be shared between threads.
const UIDNA* uts46(bool be_strict) {
  auto open = [](std::uint32_t options) -> UIDNA* {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(options, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  };
  constexpr std::uint32_t kBase = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                  UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
  static UIDNA* const lenient = open(kBase);
  static UIDNA* const strict = open(kBase | UIDNA_USE_STD3_RULES);
  return be_strict ? strict : lenient;
}

// The ASCII branch of https://url.spec.whatwg.org/#concept-domain-to-ascii: an all-ASCII domain
// is only lower-cased. That includes "xn--" labels, whose Punycode is carried as written even
// when it does not decode to a valid label: the URL Standard's test data expects "xn--a" and
// "xn--1ug.example" to stay hosts, while "xn--a.\u00df" fails because the non-ASCII label sends
// the whole domain through UTS #46.
bool needs_uts46(std::string_view domain) {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// One ICU conversion of `name` by https://www.unicode.org/reports/tr46/#ToASCII or
// https://www.unicode.org/reports/tr46/#ToUnicode. False when ICU itself fails (as for a
// label too long for its Punycode coder); label errors come back in `errors`.
bool run_uts46(const UIDNA* idna, std::string_view name, bool to_ascii, std::string& out,
               std::uint32_t& errors) {
  constexpr std::size_t kLimit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  if (name.size() > kLimit / 4) return false;
  const auto length = static_cast<std::int32_t>(name.size());
  auto convert = to_ascii ? uidna_nameToASCII_UTF8 : uidna_nameToUnicodeUTF8;
  out.resize(name.size() * 2 + 64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t written = convert(idna, name.data(), length, out.data(),
                                         static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.resize(static_cast<std::size_t>(written));
      continue;
    }
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<std::size_t>(written));
    errors |= info.errors;
    return true;
  }
  return false;
}

// Whether `utf8` holds a right-to-left character, which makes a name a Bidi domain name
// (https://www.rfc-editor.org/rfc/rfc5893#section-1.4).
bool has_right_to_left(std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;
    const UCharDirection direction = u_charDirection(c);
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC ||
        direction == U_ARABIC_NUMBER) {
      return true;
    }
  }
  return false;
}

// UTS #46 mapping and normalization (steps 1 and 2 of
// https://www.unicode.org/reports/tr46/#Processing) of a whole name, which turns the ideographic
// and full-width stops into ASCII dots. The mapping is idempotent, so the conversion that follows
// gives the same labels for the mapped text as for the original.
bool uts46_map(std::string_view name, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* mapping = unorm2_getInstance(nullptr, "uts46", UNORM2_COMPOSE, &status);
  if (U_FAILURE(status)) return false;
  const auto length = static_cast<std::int32_t>(name.size());
  std::u16string utf16(name.size(), u'\0');
  std::int32_t utf16_length = 0;
  u_strFromUTF8(utf16.data(), static_cast<std::int32_t>(utf16.size()), &utf16_length, name.data(),
                length, &status);
  if (U_FAILURE(status)) return false;
  utf16.resize(static_cast<std::size_t>(utf16_length));
  // Mapping may lengthen the text; ask for the size when the first guess is short.
  std::u16string mapped(utf16.size() * 2 + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const std::int32_t written =
        unorm2_normalize(mapping, utf16.data(), utf16_length, mapped.data(),
                         static_cast<std::int32_t>(mapped.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      mapped.resize(static_cast<std::size_t>(written));
      continue;
    }
    if (U_FAILURE(status)) return false;
    mapped.resize(static_cast<std::size_t>(written));
    break;
  }
  out.resize(mapped.size() * 3);
  std::int32_t utf8_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &utf8_length, mapped.data(),
              static_cast<std::int32_t>(mapped.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<std::size_t>(utf8_length));
  return true;
}

// ICU rewrites its whole output buffer for each label it changes, which makes one call
// quadratic in the number of labels. Long names are therefore mapped first and then
// converted in pieces of about kPiece bytes, cut at dots. Labels are independent of each
// other except for the Bidi rule, which holds every label to the right-to-left rules once any
// label of the whole name is right-to-left; when that is so, each piece is converted with a
// right-to-left probe label appended, whose ASCII form is then cut off again.
constexpr std::size_t kPiece = 1024;
constexpr std::string_view kRtlProbe = ".\xD7\x90";  // "." + U+05D0
constexpr std::string_view kRtlProbeAscii = ".xn--4db";

bool uts46_to_ascii(std::string_view original, bool be_strict, std::string& out,
                    std::uint32_t& errors) {
  const UIDNA* idna = uts46(be_strict);
  if (idna == nullptr) return false;
  // Strict mode checks the length of the whole name, which pieces cannot see; URL parsing
  // never asks for it, so it keeps the one call.
  if (be_strict || original.size() <= kPiece) return run_uts46(idna, original, true, out, errors);

  std::string mapped;
  if (!uts46_map(original, mapped)) return false;
  const std::string_view name = mapped;
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t dot =
        start + kPiece < name.size() ? name.find('.', start + kPiece) : std::string_view::npos;
    if (dot == std::string_view::npos) {
      pieces.push_back(name.substr(start));
      break;
    }
    pieces.push_back(name.substr(start, dot - start));
    start = dot + 1;
  }

  bool right_to_left = false;
  std::string converted;
  for (std::string_view piece : pieces) {
    std::uint32_t ignored = 0;
    if (!run_uts46(idna, piece, false, converted, ignored)) return false;
    if (has_right_to_left(converted)) {
      right_to_left = true;
      break;
    }
  }

  out.clear();
  std::string input;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    if (right_to_left) {
      input.assign(piece);
      input += kRtlProbe;
      piece = input;
    }
    if (!run_uts46(idna, piece, true, converted, errors)) return false;
    if (right_to_left) {
      if (!converted.ends_with(kRtlProbeAscii)) return false;
      converted.resize(converted.size() - kRtlProbeAscii.size());
    }
    if (i != 0) out.push_back('.');
    out += converted;
  }
  return true;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
// Whether the last label of `input` reads as a number, which makes the host an IPv4 address.
bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts;
  strictly_split(input, '.', parts);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_digit(c);
    if (all_digits) return true;
  }
  // Of the non-decimal forms only a hex "0x" part reads as a number here.
  return parse_ipv4_number(last).has_value();
}

}  // namespace

// https://url.spec.whatwg.org/#concept-domain-to-ascii
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string result;
  const std::string scrubbed = utf8_scrub(domain);
  if (!be_strict && !needs_uts46(scrubbed)) {
    result.reserve(scrubbed.size());
    for (char c : scrubbed) result.push_back(to_lower(c));
  } else {
    std::uint32_t errors = 0;
    if (!uts46_to_ascii(scrubbed, be_strict, result, errors)) return std::nullopt;
    // ICU always reports hyphen placement and DNS lengths. URLs never check hyphens, and
    // check lengths only in strict mode.
    errors &= ~static_cast<std::uint32_t>(UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                          UIDNA_ERROR_HYPHEN_3_4);
    if (!be_strict) {
      errors &= ~static_cast<std::uint32_t>(UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                            UIDNA_ERROR_DOMAIN_NAME_TOO_LONG);
    }
    if (errors != 0) return std::nullopt;
  }
  if (!be_strict) {
    if (result.empty()) return std::nullopt;
    for (char c : result) {
      if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
  }
  return result;
}

// https://url.spec.whatwg.org/#concept-host-parser
std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  // domain_to_ascii reads ill-formed UTF-8 as U+FFFD itself.
  auto ascii = domain_to_ascii(percent_decode(input), false);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    const auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return std::nullopt;
    return serialize_ipv4(*ipv4);
  }
  return ascii;
}

}  // namespace fw::url
