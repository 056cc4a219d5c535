#include "main/panel/panel_address.h"

#include "build_settings.h"
#include "main/commands/window/window_rules.h"

namespace tilvo {

std::string_view panel_address() { return build::kPanelAddress; }

bool is_panel_host_address(std::string_view address) {
  // The same test that guards the addresses pages hand to the window commands.
  return check_address(address, kOpenAppWindowTexts).has_value();
}

}  // namespace tilvo
