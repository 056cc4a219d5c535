/*
 * Acquires the directory's device lock and reduces every failure to busy, logging an I/O failure's
 * message first.
 */
#include "signin/core/signin_lock.h"

#include <string>
#include <utility>
#include <variant>

namespace tilvo::signin {

std::expected<DeviceLock, SigninError> take_device_lock(const SigninContext& context) {
  auto lock = acquire_device_lock(context.dir, context.lock_timeout);
  // Moves ownership of the guard to the caller.
  if (lock) return std::move(*lock);
  if (const auto* io = std::get_if<LockError::Io>(&lock.error().kind)) {
    log_line("busy: " + io->message);
  }
  return std::unexpected(SigninError::busy());
}

}  // namespace tilvo::signin
