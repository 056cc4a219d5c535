/*
 * Turns raw command arguments into values the window commands can act on: an operation name into
 * an enum value, optional dimensions into a bounded size, a label into a restricted identifier,
 * and an address text into a parsed URL or an error text. The functions share no mutable state and
 * touch no window. The address check leaves the decision to the panel's rule and only picks the
 * wording of a failure.
 */
#include "main/commands/window/window_rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "main/panel/panel_address.h"

namespace tilvo {

namespace {

constexpr std::array<std::pair<std::string_view, WindowOp>, 7> kOps{{
    {"size", WindowOp::Size},
    {"close", WindowOp::Close},
    {"front", WindowOp::Front},
    {"framed", WindowOp::Framed},
    {"frameless", WindowOp::Frameless},
    {"maximize", WindowOp::Maximize},
    {"fullscreen", WindowOp::Fullscreen},
}};

bool kept_in_label(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::optional<WindowOp> parse_window_op(std::string_view op) {
  for (const auto& [name, value] : kOps) {
    if (name == op) return value;
  }
  return std::nullopt;
}

double clamp_dimension(double value, double lower, double upper) {
  // The argument order matters for NaN: std::max returns its first argument when the comparison is
  // false, so NaN becomes `lower`. With the range 320 to 7680, 100 gives 320 and 9000 gives 7680.
  return std::min(upper, std::max(lower, value));
}

InnerSize clamped_size(std::optional<double> width, std::optional<double> height,
                       const SizeRange& range) {
  return {clamp_dimension(width.value_or(kDefaultWidth), range.min_width, range.max_width),
          clamp_dimension(height.value_or(kDefaultHeight), range.min_height, range.max_height)};
}

std::string sanitise_label(std::optional<std::string_view> label) {
  const std::string_view source = label.value_or(kDefaultLabel);
  std::string kept;
  // Every byte of a multi-byte UTF-8 sequence is >= 0x80, so walking bytes drops exactly the
  // non-ASCII characters.
  for (char c : source) {
    // The limit counts kept characters, not bytes read, so dropped ones use up no room. Labels
    // that differ only in dropped characters become equal: "a b" and "ab" both give "ab".
    if (kept.size() == kLongestLabel) break;
    if (kept_in_label(c)) kept.push_back(c);
  }
  if (kept.empty()) return std::string(kDefaultLabel);
  return kept;
}

std::expected<fw::url::Url, std::string> check_address_against(std::string_view reference,
                                                               std::string_view address,
                                                               const AddressTexts& texts) {
  auto parsed = parse_panel_host_address(address, reference);
  if (parsed) return std::move(*parsed);
  switch (parsed.error()) {
    case PanelHostFault::NoPanelAddress:
      return std::unexpected(std::string(texts.no_panel_address));
    case PanelHostFault::BadAddress:
      return std::unexpected(std::string(texts.bad_address));
    case PanelHostFault::ForeignHost:
      break;
  }
  // ForeignHost leaves the switch to end here, so every path returns a value.
  return std::unexpected(std::string(texts.foreign_host));
}

std::expected<fw::url::Url, std::string> check_address(std::string_view address,
                                                       const AddressTexts& texts) {
  return check_address_against(panel_address(), address, texts);
}

}  // namespace tilvo
