// Where the maker's desktop programs meet to share one sign-in, and the switch that turns the
// shared sign-in off for this program. Every call reads the environment afresh.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tilvo::signin {

// TILVO_SIGNIN_DIR when set and not empty; else XDG_RUNTIME_DIR (or the temporary folder)
// joined with "tilvo-signin-" and the 8 hex digits of `home_hash`. Never fails, creates nothing.
std::filesystem::path signin_dir();

// Low 32 bits of the 64-bit FNV-1a hash of HOME's bytes (no bytes when HOME is unset or not
// valid UTF-8). The other programs compute the same value, so this must never change.
std::uint32_t home_hash();

// Creates `dir` and any missing parents; the directory itself is made readable and writable by
// its owner only, because its fallback place is the shared temporary folder. An existing
// directory is left as it is. Error: the operating system's message.
std::expected<void, std::string> create_signin_dir(const std::filesystem::path& dir);

// False exactly when TILVO_SHARED_SIGNIN, trimmed of white space, is "0".
bool shared_signin_enabled();

}  // namespace tilvo::signin
