/*
 * Works out from the environment where the sign-in directory is, opens it under ownership rules,
 * and reads the on/off switch. The naming recorded when the path is chosen travels with it and
 * later decides how far opening may go in changing the directory.
 */
#include "shared-signin/src/signin_dir.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include "shared-signin/src/text.h"

namespace tilvo::signin {
namespace {

// A variable that is present and not empty.
const char* env_non_empty(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

std::filesystem::path temp_folder() {
  if (const char* tmp = env_non_empty("TMPDIR")) return tmp;
  return "/tmp";
}

}  // namespace

std::uint32_t home_hash() {
  // Only the low half of the 64-bit FNV-1a survives, which is what the 32-bit arithmetic with
  // the 64-bit constants' low halves gives.
  std::uint32_t h = 0x84222325u;
  const char* home = std::getenv("HOME");
  if (home && is_valid_utf8(home)) {
    // The bytes are taken as unsigned, because a sign-extended byte above 0x7F would change the
    // upper bits of the hash.
    for (const unsigned char b : std::string_view(home)) h = (h ^ b) * 0x1B3u;
  }
  return h;
}

SigninDir signin_dir() {
  if (const char* dir = env_non_empty("TILVO_SIGNIN_DIR")) return {dir, Naming::User};
  std::filesystem::path base;
  if (const char* runtime = env_non_empty("XDG_RUNTIME_DIR")) {
    base = runtime;
  } else {
    base = temp_folder();
  }
  char name[32];
  // With HOME unset the hash keeps its starting value and the name is "tilvo-signin-84222325". The
  // zero padding keeps the digits at eight.
  std::snprintf(name, sizeof name, "tilvo-signin-%08x", static_cast<unsigned>(home_hash()));
  return {base / name, Naming::Program};
}

std::expected<owner_only::OwnedFd, std::string> open_signin_dir(const SigninDir& dir,
                                                                Create create) {
  using owner_only::Use;
  // Create::No wins over the naming, so a read never asks for the directory to be made or
  // tightened.
  const Use use = create == Create::No            ? Use::Check
                  : dir.naming == Naming::Program ? Use::MakeOwn
                                                  : Use::Make;
  auto opened = owner_only::open_owner_only_dir(dir.path, use);
  if (opened) return std::move(*opened);
  const auto& error = opened.error();
  const std::string where = dir.path.string();
  if (error.refusal) {
    return std::unexpected(
        owner_only::refusal_text("the sign-in directory", *error.refusal, where));
  }
  return std::unexpected(std::system_category().message(error.err) + " (" + where + ")");
}

bool shared_signin_enabled() {
  const char* value = std::getenv("TILVO_SHARED_SIGNIN");
  // The UTF-8 check comes first because trimming requires valid text. " 0 " turns sharing off;
  // "00", "false" and an empty value leave it on.
  if (!value || !is_valid_utf8(value)) return true;
  return trim_unicode_space(value) != "0";
}

}  // namespace tilvo::signin
