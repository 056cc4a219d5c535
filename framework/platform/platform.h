// Platform facts in the forms the shell expects.
#pragma once

#include <cstdint>
#include <filesystem>

namespace fw::platform {

// The user's default UI language as a Windows language identifier (primary language in the
// low 10 bits), derived from LC_ALL, then LC_MESSAGES, then LANG; "fa..." gives 0x0429.
// Unknown languages give 0x0409-like identifiers of their own primary language, or 0 when unset.
std::uint16_t user_default_ui_language();

// The operating system's temporary folder (TMPDIR, else /tmp).
std::filesystem::path temp_dir();

}  // namespace fw::platform
