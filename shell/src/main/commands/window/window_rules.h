// The pure rules behind the window commands: operation names, size clamps, label sanitising
// and the address check for page-given addresses.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace tilvo {

enum class WindowOp { Size, Close, Front, Framed, Frameless, Maximize, Fullscreen };

// The operation named by `op`, compared exactly (case-sensitive); nothing for any other text.
[[nodiscard]] std::optional<WindowOp> parse_window_op(std::string_view op);

struct SizeRange {
  double min_width, max_width, min_height, max_height;
};

inline constexpr double kDefaultWidth = 1280;
inline constexpr double kDefaultHeight = 800;
// "size" of tilvo_window_ctl.
inline constexpr SizeRange kResizeRange{320, 7680, 240, 4320};
// A new window of tilvo_open_window.
inline constexpr SizeRange kNewWindowRange{480, 7680, 360, 4320};

struct InnerSize {
  double width, height;
  bool operator==(const InnerSize&) const = default;
};

// min(upper, max(lower, value)), in that order.
double clamp_dimension(double value, double lower, double upper);

// Width and height (defaults 1280 x 800 when absent) clamped to `range`.
InnerSize clamped_size(std::optional<double> width, std::optional<double> height,
                       const SizeRange& range);

inline constexpr std::size_t kLongestLabel = 48;
inline constexpr std::string_view kDefaultLabel = "tilvo-game";
inline constexpr std::string_view kDefaultTitle = "تیلوو";

// Keeps ASCII letters, digits, '-' and '_' of `label` (default "tilvo-game"), at most 48 of
// them; a label with nothing kept becomes "tilvo-game".
std::string sanitise_label(std::optional<std::string_view> label);

// The error texts one command gives for the three failures of the address check.
struct AddressTexts {
  std::string_view no_panel_address;
  std::string_view bad_address;
  std::string_view foreign_host;
};

inline constexpr AddressTexts kOpenWindowTexts{"tilvo_open_window: no panel address",
                                               "tilvo_open_window: bad address",
                                               "tilvo_open_window: foreign host refused"};
inline constexpr AddressTexts kOpenAppWindowTexts{"tilvo_open_app_window: no panel address",
                                                  "bad address", "foreign host refused"};

// The panel's rule for an address on its host (main/panel/panel_address.h), with the texts of
// one command for its failures.
[[nodiscard]] std::expected<fw::url::Url, std::string> check_address(std::string_view address,
                                                                     const AddressTexts& texts);
// The same check against another reference address in place of the built-in one.
[[nodiscard]] std::expected<fw::url::Url, std::string> check_address_against(
    std::string_view reference, std::string_view address, const AddressTexts& texts);

}  // namespace tilvo
