#include "signin_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "text.h"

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
    for (const unsigned char b : std::string_view(home)) h = (h ^ b) * 0x1B3u;
  }
  return h;
}

std::filesystem::path signin_dir() {
  if (const char* dir = env_non_empty("TILVO_SIGNIN_DIR")) return dir;
  std::filesystem::path base;
  if (const char* runtime = env_non_empty("XDG_RUNTIME_DIR")) {
    base = runtime;
  } else {
    base = temp_folder();
  }
  char name[32];
  std::snprintf(name, sizeof name, "tilvo-signin-%08x", static_cast<unsigned>(home_hash()));
  return base / name;
}

std::expected<void, std::string> create_signin_dir(const std::filesystem::path& given) {
  std::error_code ec;
  // "/x/y/" names the directory y too; without the trailing separator y is the one made 0700.
  auto dir = given.lexically_normal();
  if (!dir.has_filename() && dir.has_parent_path() && dir != dir.root_path()) dir = dir.parent_path();
  const auto parent = dir.parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(ec.message());
  }
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  const int err = errno;
  if (err == EEXIST && std::filesystem::is_directory(dir, ec)) return {};
  return std::unexpected(std::system_category().message(err));
}

bool shared_signin_enabled() {
  const char* value = std::getenv("TILVO_SHARED_SIGNIN");
  if (!value || !is_valid_utf8(value)) return true;
  return trim_unicode_space(value) != "0";
}

}  // namespace tilvo::signin
