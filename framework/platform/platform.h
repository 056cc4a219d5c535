// Platform facts in the forms the shell expects.
#pragma once

#include <cstdint>
#include <filesystem>

namespace fw::platform {

// The user's default UI language as a Windows language identifier (primary language in the
// low 10 bits), derived from LC_ALL, then LC_MESSAGES, then LANG; "fa..." gives 0x0429.
// A language of the table gives its default sub-language (0x0400 | primary) unless the
// territory has an identifier of its own (en_GB 0x0809); C, POSIX, unknown or unset give 0.
std::uint16_t user_default_ui_language();

// The operating system's temporary folder (TMPDIR, else /tmp).
std::filesystem::path temp_dir();

}  // namespace fw::platform
