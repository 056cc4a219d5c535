// The panel that the program exists to show: its built-in address and the test for an address
// on its host.
#pragma once

#include <string_view>

namespace tilvo {

// The built-in panel address; never replaced by the start address unless a caller says so.
std::string_view panel_address();

// True when `address` parses as a URL with scheme https whose host equals the built-in panel
// address's host; port, user information, path, query and fragment are free.
bool is_panel_host_address(std::string_view address);

}  // namespace tilvo
