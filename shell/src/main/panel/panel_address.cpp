/*
 * Decides whether an address is https on the same host as a reference address, by parsing both and
 * comparing their parts. Success hands back the parsed URL, so callers need not parse the text
 * again.
 */
#include "main/panel/panel_address.h"

#include <utility>

#include "build_settings.h"

namespace tilvo {

std::string_view panel_address() { return build::kPanelAddress; }

std::expected<fw::url::Url, PanelHostFault> parse_panel_host_address(std::string_view address,
                                                                     std::string_view reference) {
  const auto panel = fw::url::Url::parse(reference);
  // The reference is checked first, so an unusable one is reported even when the address is bad
  // too.
  if (!panel) return std::unexpected(PanelHostFault::NoPanelAddress);
  auto parsed = fw::url::Url::parse(address);
  if (!parsed) return std::unexpected(PanelHostFault::BadAddress);
  if (!parsed->has_host() || parsed->scheme() != "https" ||
      parsed->hostname() != panel->hostname()) {
    return std::unexpected(PanelHostFault::ForeignHost);
  }
  return std::move(*parsed);
}

bool is_panel_host_address(std::string_view address) {
  return parse_panel_host_address(address).has_value();
}

}  // namespace tilvo
