#include "shared-signin/src/device_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace tilvo::signin {
namespace {

constexpr char kLockName[] = "device.lock";
// The stale rule is stated in 100-nanosecond units, as the other programs apply it.
constexpr std::int64_t kStaleTicks = std::int64_t{200'000'000};

std::int64_t ticks(const timespec& ts) {
  return std::int64_t{ts.tv_sec} * 10'000'000 + ts.tv_nsec / 100;
}

std::string os_message(int err, const std::filesystem::path& where) {
  return std::system_category().message(err) + " (" + where.string() + ")";
}

// A lock file whose modification time is strictly more than 20 s in the past. Unreadable
// metadata or a time in the future never counts as stale. A link in the lock's place is judged
// by its own time, never by what it points to.
bool is_stale(int dir_fd) {
  struct stat st {};
  if (::fstatat(dir_fd, kLockName, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t now_ticks = ticks(now);
  const std::int64_t file_ticks = ticks(st.st_mtim);
  return now_ticks >= file_ticks && now_ticks - file_ticks > kStaleTicks;
}

}  // namespace

// Keeps the held lock file's modification time fresh. It touches the open descriptor, never the
// path, so it can only ever refresh the file this guard created. Owns both descriptors.
struct DeviceLock::Refresher {
  Refresher(int dir_fd, int fd) : dir_fd(dir_fd), fd(fd), thread([this] { run(); }) {}
  ~Refresher() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_all();
    thread.join();
    delete_own_file();
    ::close(fd);
    ::close(dir_fd);
  }

  void run() {
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, kLockRefreshInterval, [this] { return stop; })) {
      ::futimens(fd, nullptr);
    }
  }

  // The path may name another holder's file by now: this guard's lock was broken as stale (after
  // a suspend or a clock jump) and the next taker made its own. Only the very file this guard
  // created, the same device and inode as its descriptor, is deleted.
  void delete_own_file() const {
    struct stat mine {};
    struct stat named {};
    if (::fstat(fd, &mine) != 0) return;
    if (::fstatat(dir_fd, kLockName, &named, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
      ::unlinkat(dir_fd, kLockName, 0);
    }
  }

  int dir_fd;
  int fd;
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;  // last: starts after the fields it reads exist
};

DeviceLock::DeviceLock(std::filesystem::path path, std::unique_ptr<Refresher> refresher)
    : path_(std::move(path)), held_(true), refresher_(std::move(refresher)) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)),
      held_(std::exchange(other.held_, false)),
      refresher_(std::move(other.refresher_)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    held_ = std::exchange(other.held_, false);
    refresher_ = std::move(other.refresher_);
  }
  return *this;
}

DeviceLock::~DeviceLock() { release(); }

void DeviceLock::release() {
  if (!held_) return;
  // Stops refreshing first, so the file is not touched again, then deletes it if it is still ours.
  refresher_.reset();
  held_ = false;
}

std::expected<DeviceLock, LockError> acquire_device_lock(const SigninDir& dir,
                                                         std::chrono::milliseconds timeout) {
  auto opened = open_signin_dir(dir, Create::WithParents);
  if (!opened) return std::unexpected(LockError{LockError::Io{opened.error()}});
  const int dir_fd = opened->get();
  const auto path = dir.path / kLockName;
  const auto start = std::chrono::steady_clock::now();
  // Set once a stale file could not be deleted: from then on it is waited on like a live lock,
  // so the immediate retry cannot spin past the timeout.
  bool stale_undeletable = false;
  for (;;) {
    const int fd =
        ::openat(dir_fd, kLockName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const std::string pid = std::to_string(::getpid());
      // A failed write still leaves the lock taken; nobody reads the content.
      [[maybe_unused]] const ssize_t written = ::write(fd, pid.data(), pid.size());
      try {
        auto refresher = std::make_unique<DeviceLock::Refresher>(dir_fd, fd);
        opened->release();  // the refresher owns the folder's descriptor now
        return DeviceLock(path, std::move(refresher));
      } catch (const std::system_error& e) {
        // No refresher thread: give the lock back rather than hold one that may go stale.
        ::unlinkat(dir_fd, kLockName, 0);
        ::close(fd);
        return std::unexpected(LockError{LockError::Io{e.what()}});
      }
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EEXIST) return std::unexpected(LockError{LockError::Io{os_message(err, path)}});

    if (!stale_undeletable && is_stale(dir_fd)) {
      if (::unlinkat(dir_fd, kLockName, 0) == 0 || errno == ENOENT) continue;
      stale_undeletable = true;
    }
    if (std::chrono::steady_clock::now() - start >= timeout) {
      return std::unexpected(LockError{LockError::TimedOut{}});
    }
    std::this_thread::sleep_for(kLockPollInterval);
  }
}

}  // namespace tilvo::signin
