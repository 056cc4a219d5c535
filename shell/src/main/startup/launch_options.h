// What start-up settles before the framework runs: the start address and the window title.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "main/panel/panel_address.h"

namespace tilvo {

// Handed to the setup hook, which owns it; read-only after start-up.
struct LaunchOptions {
  std::string title;
  std::string start_address;
};

// The first argument after the program's path when it is valid UTF-8 and an accepted address,
// kept exactly as given; otherwise the built-in panel address.
std::string settle_start_address(std::span<const std::string> args);

// The title for a Windows language identifier: Persian when its primary language is 0x29.
std::string window_title_for(std::uint16_t ui_language);
// The title for the user's default UI language.
std::string window_title();

}  // namespace tilvo
