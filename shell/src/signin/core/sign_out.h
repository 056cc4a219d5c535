// Sign-out everywhere: logout at the service (best effort), the shared record deleted and the
// signed-out marker raised, all under the device lock.
#pragma once

#include <expected>

#include "signin/core/signin_context.h"
#include "signin/core/signin_error.h"

namespace tilvo::signin {

// True when a record existed (and was deleted). Errors: Busy or NoVault.
[[nodiscard]] std::expected<bool, SigninError> sign_out_everywhere(SigninContext& context);

}  // namespace tilvo::signin
