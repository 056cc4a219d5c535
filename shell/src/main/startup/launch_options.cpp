#include "main/startup/launch_options.h"

#include "platform/platform.h"
#include "url/percent_encoding.h"

namespace tilvo {

std::string settle_start_address(std::span<const std::string> args) {
  // Bytes that are not UTF-8 would reach the page only as U+FFFD, so the address given would
  // not read back as its own text.
  if (args.size() >= 2 && fw::url::is_valid_utf8(args[1]) && is_panel_host_address(args[1]))
    return args[1];
  return std::string(panel_address());
}

std::string window_title_for(std::uint16_t ui_language) {
  return (ui_language & 0x3FF) == 0x29 ? "ولمیران" : "Velmiran";
}

std::string window_title() { return window_title_for(fw::platform::user_default_ui_language()); }

}  // namespace tilvo
