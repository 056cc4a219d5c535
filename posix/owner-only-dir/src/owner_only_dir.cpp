#include "owner-only-dir/src/owner_only_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace tilvo::owner_only {
namespace fs = std::filesystem;
namespace {

constexpr mode_t kOwnerOnly = 0700;

std::unexpected<DirError> os_error(int err) { return std::unexpected(DirError{err, {}}); }
std::unexpected<DirError> refused(Refusal refusal) { return std::unexpected(DirError{0, refusal}); }

// "/x/y/" names the directory y too; without the trailing separator y is the one made 0700.
fs::path named_dir(const fs::path& given) {
  auto dir = given.lexically_normal();
  if (!dir.has_filename() && dir.has_parent_path() && dir != dir.root_path()) {
    dir = dir.parent_path();
  }
  return dir;
}

std::expected<void, DirError> make_dir(const fs::path& dir) {
  const auto parent = dir.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return os_error(ec.value());
  }
  if (::mkdir(dir.c_str(), kOwnerOnly) != 0 && errno != EEXIST) return os_error(errno);
  return {};
}

// Why `dir` could not be opened as a folder: a link or another user's entry says so, anything
// else is the system's error.
DirError open_failure(const fs::path& dir, int err) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return {0, Refusal::SymbolicLink};
    if (st.st_uid != ::geteuid()) return {0, Refusal::OtherUser};
  }
  return {err, {}};
}

}  // namespace

OwnedFd::OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

int OwnedFd::release() { return std::exchange(fd_, -1); }

std::expected<OwnedFd, DirError> open_owner_only_dir(const fs::path& given, Use use) {
  const fs::path dir = named_dir(given);
  if (use != Use::Check) {
    if (auto made = make_dir(dir); !made) return std::unexpected(made.error());
  }
  OwnedFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(open_failure(dir, errno));

  // Judged on the descriptor: whatever the path names by now, this is the folder in use.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (st.st_uid != ::geteuid()) return refused(Refusal::OtherUser);
  if (use == Use::MakeOwn && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    if (::fchmod(fd.get(), kOwnerOnly) != 0) return os_error(errno);
    return fd;
  }
  // Whoever may write in it may plant, replace or delete what it holds.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return refused(Refusal::OpenToOthers);
  return fd;
}

std::string refusal_text(std::string_view place, Refusal refusal, std::string_view where) {
  std::string text(place);
  switch (refusal) {
    case Refusal::SymbolicLink:
      text += " is a symbolic link";
      break;
    case Refusal::OtherUser:
      text += " belongs to another user";
      break;
    case Refusal::OpenToOthers:
      text += " is writable by group or others";
      break;
  }
  text += "; refusing to use it (";
  text += where;
  text += ")";
  return text;
}

}  // namespace tilvo::owner_only
