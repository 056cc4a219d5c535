// The panel that the program exists to show: its built-in address and the rule for an address
// on its host.
#pragma once

#include <expected>
#include <string_view>

#include "url/url.h"

namespace tilvo {

// The built-in panel address; never replaced by the start address unless a caller says so.
std::string_view panel_address();

// Why an address is not an https address on the panel's host.
enum class PanelHostFault {
  NoPanelAddress,  // the reference address itself does not parse
  BadAddress,      // the address does not parse on its own
  ForeignHost,     // not https, no host, or another host
};

// `address` parsed, when it parses on its own as a URL with scheme https whose host equals the
// host of `reference` (the built-in panel address unless a caller names another); port, user
// information, path, query and fragment are free.
[[nodiscard]] std::expected<fw::url::Url, PanelHostFault> parse_panel_host_address(
    std::string_view address, std::string_view reference = panel_address());

// The same rule as a yes or no, against the built-in panel address.
bool is_panel_host_address(std::string_view address);

}  // namespace tilvo
