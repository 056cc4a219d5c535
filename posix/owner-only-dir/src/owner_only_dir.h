// A folder that is this user's own: a real directory (not a link), owned by the effective user
// and closed to group and others. Such folders hold files that another user of the machine must
// neither plant, replace nor read, even when they sit in the shared temporary folder.
// POSIX only and free of the rest of the program, so every part that keeps such a folder uses
// this one check.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tilvo::owner_only {

// Why an existing folder is not used.
enum class Refusal { SymbolicLink, OtherUser };

struct DirError {
  int err = 0;                     // the system's error number, when the system refused
  std::optional<Refusal> refusal;  // set instead when the folder exists but is not ours
};

// An open file descriptor (a checked folder's, or a file's in it), closed when the object goes.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept;
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();

  int get() const { return fd_; }
  // Gives up ownership: the caller closes the descriptor.
  int release();

 private:
  int fd_ = -1;
};

enum class Create { No, WithParents };

// Opens `dir` without following a link and checks it through the descriptor. A missing folder
// is made (mode 0700, missing parents as the umask says) when `create` asks for it. A folder of
// ours that is open to group or others (an older program made it so) is tightened to 0700.
[[nodiscard]] std::expected<OwnedFd, DirError> open_owner_only_dir(const std::filesystem::path& dir,
                                                                   Create create);

// "<place> is a symbolic link; refusing to use it (<where>)" and the like.
std::string refusal_text(std::string_view place, Refusal refusal, std::string_view where);

}  // namespace tilvo::owner_only
