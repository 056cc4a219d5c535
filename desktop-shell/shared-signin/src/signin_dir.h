// Where the maker's desktop programs meet to share one sign-in, and the switch that turns the
// shared sign-in off for this program. Every call reads the environment afresh.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "owner-only-dir/src/owner_only_dir.h"

namespace tilvo::signin {

// Whose choice the sign-in directory's name was. Only one of the program's own naming is ever
// changed (closed to group and others); one the user named is used as it is or refused.
enum class Naming { Program, User };

struct SigninDir {
  std::filesystem::path path;
  Naming naming = Naming::User;
};

// TILVO_SIGNIN_DIR when set and not empty (named by the user); else XDG_RUNTIME_DIR (or the
// temporary folder) joined with "tilvo-signin-" and the 8 hex digits of `home_hash` (the
// program's own name). Never fails, creates nothing.
SigninDir signin_dir();

// Low 32 bits of the 64-bit FNV-1a hash of HOME's bytes (no bytes when HOME is unset or not
// valid UTF-8). The other programs compute the same value, so this must never change.
std::uint32_t home_hash();

// No: to read it, changing nothing. WithParents: to lock or write it, made when missing with any
// missing parents (the directory itself readable and writable by its owner only).
enum class Create { No, WithParents };

// Opens the sign-in directory. Its name is known in advance and its fallback place is the shared
// temporary folder, so it is used only when it is the user's own, not a link and writable by its
// owner alone. One of the program's naming that is open to others is tightened when made or
// locked; one the user named keeps its mode, and is refused when group or others may write in
// it. Error: the reason for refusing it, or the operating system's message, with its path.
[[nodiscard]] std::expected<owner_only::OwnedFd, std::string> open_signin_dir(const SigninDir& dir,
                                                                              Create create);

// False exactly when TILVO_SHARED_SIGNIN, trimmed of white space, is "0".
bool shared_signin_enabled();

}  // namespace tilvo::signin
