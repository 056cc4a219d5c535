// The device lock: one file, "device.lock" in the sign-in directory, created with create-new
// semantics. It is the only exclusion around the shared record, between processes and between
// threads of one process alike.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "shared-signin/src/signin_dir.h"

namespace tilvo::signin {

struct LockError {
  struct TimedOut {};
  struct Io {
    std::string message;  // why the directory is refused, or the system's text; with the path
  };
  std::variant<TimedOut, Io> kind;

  bool timed_out() const { return std::holds_alternative<TimedOut>(kind); }
};

// Guard for a held lock. While held, a background thread refreshes the file's modification time
// every few seconds, so an operation that keeps the lock across slow service calls is never
// taken for an abandoned one. Movable, not copyable; releases itself when destroyed.
class DeviceLock {
 public:
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  // Deletes the lock file if this guard still holds it and the path still names the file it
  // created; a second call does nothing.
  void release();

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return held_; }

 private:
  friend std::expected<DeviceLock, LockError> acquire_device_lock(const SigninDir&,
                                                                  std::chrono::milliseconds);
  struct Refresher;
  DeviceLock(std::filesystem::path path, std::unique_ptr<Refresher> refresher);

  std::filesystem::path path_;
  bool held_ = false;
  std::unique_ptr<Refresher> refresher_;
};

// How old a lock file must be (strictly more, by its modification time) to count as abandoned.
inline constexpr std::chrono::seconds kStaleLockAge{20};
// Pause between attempts while another holder has the lock.
inline constexpr std::chrono::milliseconds kLockPollInterval{40};
// How often a holder refreshes its lock file's modification time.
inline constexpr std::chrono::seconds kLockRefreshInterval{5};

// Creates `dir` if needed and takes the lock, waiting up to about `timeout` (the first attempt is
// always made). A sign-in directory that is not the user's own (a link, another user's, one that
// group or others may write in) is an Io error naming the path and the reason; one of the
// program's naming that is open to others is tightened first. A stale file is deleted and the
// lock retried at once; one that cannot be deleted is waited on like a live one, so the call
// still ends by the timeout.
[[nodiscard]] std::expected<DeviceLock, LockError> acquire_device_lock(
    const SigninDir& dir, std::chrono::milliseconds timeout);

}  // namespace tilvo::signin
