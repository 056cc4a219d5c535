// The setup hook: updater state, start-up sign-in, boot language, the main window with its
// page script, the offline page and the sign-out watch.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "main/startup/launch_options.h"

namespace tilvo {

// Runs once on the main thread when the event loop is ready. An error is fatal (framework).
[[nodiscard]] fw::Status setup_shell(fw::AppHandle& app, LaunchOptions options);

// The registry keys asked for the installer's language, in order of preference.
std::vector<std::string> boot_language_keys(const fw::Config& config);

// The installer's language number from `reg query` output (its last white-space token):
// nothing when that token is no unsigned 32-bit decimal number.
std::optional<std::uint32_t> installer_language_number(std::string_view reg_output);

// "fa", "en", "ar" or "" for a Windows language identifier.
std::string boot_language_for(std::uint32_t language_id);

// The language the user chose in the installer, read through `reg`; "" when unknown.
std::string read_boot_language(const fw::Config& config);

// Everything of the main window's settings but its address.
fw::WindowOptions main_window_settings(const LaunchOptions& options,
                                       std::string_view boot_language);
// The main window's first address: the application's own page for an address that does not
// begin with "http"; a "http..." address that does not parse is fatal ("invalid start address").
fw::WebviewUrl main_window_url(const std::string& initial_address);

}  // namespace tilvo
