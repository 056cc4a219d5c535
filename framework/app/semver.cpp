// Semantic Versioning 2.0.0 parsing.
#include <charconv>

#include "app/context.h"

namespace fw {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Reads one of the three version numbers; `what` only names it in the error text. "0" is accepted,
// "01" and "" are not.
std::expected<std::uint64_t, std::string> numeric(std::string_view part, std::string_view what) {
  if (part.empty()) return std::unexpected("empty " + std::string(what) + " version number");
  for (char c : part)
    if (!is_digit(c))
      return std::unexpected("invalid character in " + std::string(what) + " version number");
  if (part.size() > 1 && part[0] == '0')
    return std::unexpected(std::string(what) + " version number has a leading zero");
  std::uint64_t v = 0;
  // The characters are known to be digits by now, so the one failure left is overflow:
  // 18446744073709551615 still fits, one more does not.
  auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  if (ec != std::errc() || p != part.data() + part.size())
    return std::unexpected(std::string(what) + " version number is too large");
  return v;
}

// Dot-separated identifiers; numeric ones in the pre-release must not have leading zeros.
std::expected<void, std::string> identifiers(std::string_view text, bool pre) {
  std::string_view what = pre ? "pre-release" : "build metadata";
  if (text.empty()) return std::unexpected("empty " + std::string(what));
  std::size_t start = 0;
  while (true) {
    auto dot = text.find('.', start);
    // A trailing dot is caught here too: for "rc." the second round starts at the end of the text,
    // takes an empty identifier and is refused.
    auto id = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return std::unexpected("empty identifier in " + std::string(what));
    bool all_digits = true;
    for (char c : id) {
      if (!is_ident_char(c)) return std::unexpected("invalid character in " + std::string(what));
      all_digits = all_digits && is_digit(c);
    }
    // "rc.0" and "rc.0a" pass and "rc.01" fails; in build metadata "001" is allowed.
    if (pre && all_digits && id.size() > 1 && id[0] == '0')
      return std::unexpected("numeric pre-release identifier has a leading zero");
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return {};
}

}  // namespace

// Cuts the text from its end: first the build at the first '+', then the pre-release at the first
// '-' of what remains. Build metadata may itself hold a '-', so the other order would misread
// "1.2.3+b-5" as having a pre-release. "1.2.3-rc-1+b-5" gives the numbers 1.2.3, pre "rc-1" and
// build "b-5".
std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  SemVer v;
  auto plus = text.find('+');
  // Without a '+', plus is npos and substr takes the whole text; the cut at the dash below works
  // the same way.
  std::string_view core = text.substr(0, plus);
  if (plus != std::string_view::npos) {
    auto build = text.substr(plus + 1);
    if (auto r = identifiers(build, false); !r) return std::unexpected(r.error());
    v.build = std::string(build);
  }
  auto dash = core.find('-');
  std::string_view numbers = core.substr(0, dash);
  if (dash != std::string_view::npos) {
    auto pre = core.substr(dash + 1);
    if (auto r = identifiers(pre, true); !r) return std::unexpected(r.error());
    v.pre = std::string(pre);
  }
  auto d1 = numbers.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : numbers.find('.', d1 + 1);
  if (d1 == std::string_view::npos || d2 == std::string_view::npos ||
      numbers.find('.', d2 + 1) != std::string_view::npos)
    return std::unexpected("expected major.minor.patch");
  auto major = numeric(numbers.substr(0, d1), "major");
  if (!major) return std::unexpected(major.error());
  auto minor = numeric(numbers.substr(d1 + 1, d2 - d1 - 1), "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = numeric(numbers.substr(d2 + 1), "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace fw
