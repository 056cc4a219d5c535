/*
 * Receives an installer in base64 chunks and starts it once it is complete. begin_download creates
 * the file in a private folder and records it in the slot, append_chunk adds to that file and
 * counts the bytes, and start_installer compares the file's size with that count before running
 * it. The slot's lock guards the shared path and counters, so a begin has to succeed before the
 * other two can work.
 */
#include "update_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base64_chunk.h"
#include "process/process.h"

namespace tilvo::update {
namespace fs = std::filesystem;
namespace {

std::unexpected<std::string> os_error(int err) {
  return std::unexpected(fw::process::os_error_text(err));
}

// Owns one descriptor and closes it at the end of the scope, so the early error returns leak
// nothing. Copying is deleted because two owners would close the same number twice; a negative
// value from a failed open is left alone.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// /tmp is shared by every user of the machine: the folder must be ours alone, or another user
// could replace the installer between its download and its start.
std::expected<void, std::string> check_private(const struct stat& st, const fs::path& dir) {
  const std::string where = " (" + update::path_text(dir) + ")";
  if (S_ISLNK(st.st_mode)) {
    return std::unexpected("the update folder is a symbolic link; refusing to use it" + where);
  }
  if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
  if (st.st_uid != ::geteuid()) {
    return std::unexpected("the update folder belongs to another user; refusing to use it" + where);
  }
  // A single group or other permission bit is enough to refuse: 0700 passes, 0750 does not.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    return std::unexpected("the update folder is open to other users; refusing to use it" + where);
  }
  return {};
}

}  // namespace

std::expected<fs::path, std::string> update_folder(const fs::path& temp) {
  std::error_code ec;
  fs::create_directories(temp, ec);
  if (ec) return os_error(ec.value());
  fs::path dir = temp / kFolderName;
  // mkdir either creates the folder or reports that something is there already, with no gap
  // between asking and making. An existing entry is not trusted for its name; it goes through the
  // same check as a new one.
  if (::mkdir(dir.c_str(), 0700) == 0) {
    // The umask may have taken bits away that the owner needs; it can never have added any.
    if (::chmod(dir.c_str(), 0700) != 0) return os_error(errno);
  } else if (errno != EEXIST) {
    return os_error(errno);
  }
  struct stat st;
  // lstat describes a link itself, where stat would describe its target and check_private could
  // never see the link.
  if (::lstat(dir.c_str(), &st) != 0) return os_error(errno);
  if (auto ok = check_private(st, dir); !ok) return std::unexpected(ok.error());
  return dir;
}

std::expected<fs::path, std::string> begin_download(DownloadSlot& slot, std::string_view filename,
                                                    std::optional<std::uint64_t> total,
                                                    const fs::path& temp) {
  auto name = installer_name(filename);
  if (!name) return std::unexpected(name.error());
  auto dir = update_folder(temp);
  if (!dir) return std::unexpected(dir.error());

  // The folder is opened without following a link and checked again through its descriptor,
  // so the file is made in the very folder that passed the check.
  Fd dfd(::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dfd.fd < 0) {
    if (errno == ELOOP) {
      struct stat st {};
      // A stat that holds nothing but the link type makes check_private produce its symbolic link
      // message, so the wording stays in one place.
      st.st_mode = S_IFLNK;
      return std::unexpected(check_private(st, *dir).error());
    }
    return os_error(errno);
  }
  struct stat st;
  if (::fstat(dfd.fd, &st) != 0) return os_error(errno);
  if (auto ok = check_private(st, *dir); !ok) return std::unexpected(ok.error());

  Fd file(
      ::openat(dfd.fd, name->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.fd < 0) return os_error(errno);

  fs::path path = *dir / *name;
  // The slot changes only after the file is open, so a failed begin leaves the earlier download's
  // path and counters as they were. Beginning again with the same name empties the file through
  // O_TRUNC, which matches received going back to 0.
  std::lock_guard lk(slot.lock);
  slot.state.path = path;
  slot.state.total = total.value_or(0);
  slot.state.received = 0;
  return path;
}

std::expected<UpdateProgress, std::string> append_chunk(DownloadSlot& slot, std::string_view data) {
  // Decoded before the lock is taken, so a malformed chunk touches neither the file nor the slot.
  auto bytes = decode_base64_chunk(data);
  if (!bytes) return std::unexpected(bytes.error());

  UpdateProgress progress;
  {
    std::lock_guard lk(slot.lock);
    if (!slot.state.path) return std::unexpected(std::string(kNoDownload));
    Fd file(::open(slot.state.path->c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0) return os_error(errno);
    const std::uint8_t* p = bytes->data();
    std::size_t left = bytes->size();
    // write may take fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // with what is left.
    while (left > 0) {
      ssize_t n = ::write(file.fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    // Counted only once the whole chunk is written. If a 60-byte chunk fails after 40 bytes with
    // 100 received, the file holds 140 bytes but the count stays 100, and start_installer refuses
    // it as incomplete.
    slot.state.received += bytes->size();
    progress.received = slot.state.received;
    progress.total = slot.state.total;
  }
  progress.percent = update_percent(progress.received, progress.total);
  return progress;
}

std::expected<fs::path, std::string> start_installer(DownloadSlot& slot) {
  DownloadSlot::State snapshot;
  {
    std::lock_guard lk(slot.lock);
    if (!slot.state.path) return std::unexpected(std::string(kNoDownload));
    // The checks and the start work on a copy, so the lock is not held while a process is being
    // started.
    snapshot = slot.state;
  }
  const fs::path& path = *snapshot.path;
  InstallerStart start = installer_start(path);
  {
    Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
        static_cast<std::uint64_t>(st.st_size) != snapshot.received) {
      return std::unexpected(std::string(kIncomplete));
    }
    // An announced total of 0 is unknown and skips this comparison; the size on disk has been
    // matched with the received count in any case.
    if (snapshot.total != 0 && snapshot.total != snapshot.received) {
      return std::unexpected(std::string(kSizeMismatch));
    }
    // A downloaded file is plain data; one that is started as itself must be executable by
    // its owner.
    if (start.program == path.native() && (st.st_mode & S_IXUSR) == 0) {
      // Adds the owner's execute bit and keeps the others, so 0644 becomes 0744. It goes through
      // the open descriptor and therefore changes the very file that was just checked.
      if (::fchmod(file.fd, (st.st_mode & 07777) | S_IXUSR) != 0) {
        return std::unexpected(kStartFailed + fw::process::os_error_text(errno));
      }
    }
  }
  fw::process::Command cmd{start.program, start.args};
  cmd.out = fw::process::Stdio::Null;
  cmd.err = fw::process::Stdio::Null;
  if (auto started = fw::process::spawn_detached(cmd); !started) {
    return std::unexpected(kStartFailed + started.error());
  }
  return path;
}

}  // namespace tilvo::update
