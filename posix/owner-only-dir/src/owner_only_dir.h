// A folder that is this user's own: a real directory (not a link), owned by the effective user
// and writable by its owner alone; one whose name the program chose is closed to group and others
// altogether. Such folders hold files that another user of the machine must neither plant nor
// replace (nor read, in the program's own), even when they sit in the shared temporary folder.
// POSIX only and free of the rest of the program, so every part that keeps such a folder uses
// this one check.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tilvo::owner_only {

// Why an existing folder is not used. OpenToOthers: group or others may write in it.
enum class Refusal { SymbolicLink, OtherUser, OpenToOthers };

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

// What opening a folder may do to it.
enum class Use {
  // Opens it as it is: nothing is made or changed.
  Check,
  // A missing folder is made (mode 0700, missing parents as the umask says); an existing one is
  // only checked. For a folder the user named: its mode is the user's choice.
  Make,
  // As Make, and an existing one of ours that is open to group or others (an older program left
  // it so) is tightened to 0700. Only for a folder whose name the program chose itself.
  MakeOwn,
};

// Opens `dir` without following a link and checks it through the descriptor: ours, and (after
// MakeOwn's tightening) writable by nobody but its owner.
[[nodiscard]] std::expected<OwnedFd, DirError> open_owner_only_dir(const std::filesystem::path& dir,
                                                                   Use use);

// "<place> is a symbolic link; refusing to use it (<where>)" and the like.
std::string refusal_text(std::string_view place, Refusal refusal, std::string_view where);

}  // namespace tilvo::owner_only
