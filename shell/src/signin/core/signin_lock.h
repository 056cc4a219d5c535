// The device lock as every sign-in step of the program takes it.
#pragma once

#include <expected>

#include "shared-signin/src/device_lock.h"
#include "signin/core/signin_context.h"
#include "signin/core/signin_error.h"

namespace tilvo::signin {

// Takes the lock on the context's directory with its timeout. Busy when it cannot be had: a lock
// held elsewhere says nothing more, while a directory that cannot be used (refused as not the
// user's own, or failing with the system's error) first puts its path and the reason on the log
// line, since the user can mend only what the log names.
[[nodiscard]] std::expected<DeviceLock, SigninError> take_device_lock(const SigninContext& context);

}  // namespace tilvo::signin
