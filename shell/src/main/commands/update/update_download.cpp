#include "main/commands/update/update_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "main/commands/update/base64_chunk.h"
#include "owner-only-dir/src/owner_only_dir.h"
#include "process/process.h"

namespace tilvo::update {
namespace fs = std::filesystem;
namespace {

std::unexpected<std::string> os_error(int err) {
  return std::unexpected(fw::process::os_error_text(err));
}

using owner_only::OwnedFd;

// /tmp is shared by every user of the machine: the folder must be ours alone, or another user
// could replace the installer between its download and its start. One of ours that is open to
// others is tightened rather than refused, so it cannot block every update.
std::expected<owner_only::OwnedFd, std::string> open_update_folder(const fs::path& temp) {
  const fs::path dir = temp / kFolderName;
  auto opened = owner_only::open_owner_only_dir(dir, owner_only::Use::MakeOwn);
  if (opened) return std::move(*opened);
  if (const auto refusal = opened.error().refusal) {
    return std::unexpected(owner_only::refusal_text("the update folder", *refusal, path_text(dir)));
  }
  return os_error(opened.error().err);
}

}  // namespace

std::expected<fs::path, std::string> begin_download(DownloadSlot& slot, std::string_view filename,
                                                    std::optional<std::uint64_t> total,
                                                    const fs::path& temp) {
  auto name = installer_name(filename);
  if (!name) return std::unexpected(name.error());
  // The file is made through the folder's descriptor, in the very folder that passed the check.
  auto dir = open_update_folder(temp);
  if (!dir) return std::unexpected(dir.error());

  OwnedFd file(::openat(dir->get(), name->c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return os_error(errno);

  fs::path path = temp / kFolderName / *name;
  std::lock_guard lk(slot.lock);
  slot.state.path = path;
  slot.state.total = total.value_or(0);
  slot.state.received = 0;
  return path;
}

std::expected<UpdateProgress, std::string> append_chunk(DownloadSlot& slot, std::string_view data) {
  auto bytes = decode_base64_chunk(data);
  if (!bytes) return std::unexpected(bytes.error());

  UpdateProgress progress;
  {
    std::lock_guard lk(slot.lock);
    if (!slot.state.path) return std::unexpected(std::string(kNoDownload));
    OwnedFd file(::open(slot.state.path->c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return os_error(errno);
    const std::uint8_t* p = bytes->data();
    std::size_t left = bytes->size();
    while (left > 0) {
      ssize_t n = ::write(file.get(), p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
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
    snapshot = slot.state;
  }
  const fs::path& path = *snapshot.path;
  InstallerStart start = installer_start(path);
  {
    OwnedFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size == 0 || static_cast<std::uint64_t>(st.st_size) != snapshot.received) {
      return std::unexpected(std::string(kIncomplete));
    }
    if (snapshot.total != 0 && snapshot.total != snapshot.received) {
      return std::unexpected(std::string(kSizeMismatch));
    }
    // A downloaded file is plain data; one that is started as itself must be executable by
    // its owner.
    if (start.program == path.native() && (st.st_mode & S_IXUSR) == 0) {
      if (::fchmod(file.get(), (st.st_mode & 07777) | S_IXUSR) != 0) {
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
