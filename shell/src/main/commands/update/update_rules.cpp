#include "main/commands/update/update_rules.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tilvo::update {
namespace {

constexpr std::array<std::string_view, 4> kKinds{".exe", ".msi", ".appimage", ".deb"};

bool kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Calls `fn(code_point_or_negative, bytes)` for each UTF-8 sequence of `s`.
template <class Fn>
void each_sequence(std::string_view s, Fn fn) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<std::int32_t>(
      std::min<std::size_t>(s.size(), std::numeric_limits<std::int32_t>::max()));
  std::int32_t i = 0;
  while (i < len) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    fn(c, s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
}

bool is_utf8(std::string_view s) {
  bool ok = true;
  each_sequence(s, [&](UChar32 c, std::string_view) { ok = ok && c >= 0; });
  return ok;
}

}  // namespace

std::expected<std::string, std::string> installer_name(std::string_view filename) {
  const auto separator = filename.find_last_of("/\\");
  const std::string_view last =
      separator == std::string_view::npos ? filename : filename.substr(separator + 1);
  std::string name;
  for (char c : last) {
    if (kept(c)) name.push_back(c);
  }
  auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return std::unexpected(std::string(kBadName));
  name = name.substr(first, name.find_last_not_of('.') - first + 1);
  if (name.size() > kMaxNameBytes) return std::unexpected(std::string(kBadName));
  std::string lower = ascii_lower(name);
  bool known = std::any_of(kKinds.begin(), kKinds.end(),
                           [&](std::string_view k) { return lower.ends_with(k); });
  if (!known) return std::unexpected(std::string(kUnsupportedKind));
  return name;
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  double p = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  return static_cast<std::int32_t>(std::min(p, 100.0));
}

std::string progress_json(const UpdateProgress& progress) {
  return "{\"received\":" + std::to_string(progress.received) +
         ",\"total\":" + std::to_string(progress.total) +
         ",\"percent\":" + std::to_string(progress.percent) + "}";
}

InstallerStart installer_start(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::string lower = ascii_lower(text);
  if (is_utf8(text)) {
    if (lower.ends_with(".exe") || lower.ends_with(".msi")) {
      return {"cmd", {"/C", "start", "", text, "/S", "/UPDATE", "/R"}};
    }
    if (lower.ends_with(".appimage")) return {text, {}};
  }
  return {"xdg-open", {text}};
}

std::string path_text(const std::filesystem::path& path) {
  std::string out;
  each_sequence(path.native(), [&](UChar32 c, std::string_view bytes) {
    if (c >= 0) {
      out.append(bytes);
    } else {
      out.append("\xEF\xBF\xBD");
    }
  });
  return out;
}

}  // namespace tilvo::update
