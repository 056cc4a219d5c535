// The shell's initialization script of each window: a preamble of page globals, then the
// bridge script (desktop speech bridge and launcher guard).
#pragma once

#include <string>
#include <string_view>

namespace tilvo {

// The bridge script as compiled into the program.
std::string_view bridge_script();

// Writes `text` as a double-quoted JavaScript string literal that reads back as the same text.
std::string quote_js(std::string_view text);

// The main window's script: __TL_PANEL_URL (the start address) and __TL_BOOT_LANG, then the bridge.
std::string main_window_script(std::string_view start_address, std::string_view boot_language);

// A further window's script: __TL_PANEL_URL set to the built-in panel address, then the bridge.
std::string further_window_script();

}  // namespace tilvo
