// Where the maker's desktop programs meet to share one sign-in, and the switch that turns the
// shared sign-in off for this program. Every call reads the environment afresh.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "owner-only-dir/src/owner_only_dir.h"

namespace tilvo::signin {

// TILVO_SIGNIN_DIR when set and not empty; else XDG_RUNTIME_DIR (or the temporary folder)
// joined with "tilvo-signin-" and the 8 hex digits of `home_hash`. Never fails, creates nothing.
std::filesystem::path signin_dir();

// Low 32 bits of the 64-bit FNV-1a hash of HOME's bytes (no bytes when HOME is unset or not
// valid UTF-8). The other programs compute the same value, so this must never change.
std::uint32_t home_hash();

// Opens the sign-in directory, made with any missing parents when `create` asks for it (the
// directory itself readable and writable by its owner only). Its name is known in advance and
// its fallback place is the shared temporary folder, so it is used only when it is the user's
// own; one of ours that is open to others is tightened. Error: the operating system's message,
// or the reason for refusing it with its path.
[[nodiscard]] std::expected<owner_only::OwnedFd, std::string> open_signin_dir(
    const std::filesystem::path& dir, owner_only::Create create);

// False exactly when TILVO_SHARED_SIGNIN, trimmed of white space, is "0".
bool shared_signin_enabled();

}  // namespace tilvo::signin
