// The blocking work of the sign-in commands, run on the runtime's blocking pool.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "signin/core/signin_context.h"
#include "signin/core/signin_error.h"

namespace tilvo::signin {

// Page access token -> ticket -> client session -> shared record.
[[nodiscard]] std::expected<void, SigninError> mint_with(SigninContext& context,
                                                         std::string_view access);
// Ticket handed over by another program -> client session -> shared record.
[[nodiscard]] std::expected<void, SigninError> adopt_with(SigninContext& context,
                                                          std::string_view ticket);

// The jobs: each builds its own context on `dir` and logs its outcome; the error is its text.
[[nodiscard]] std::expected<bool, std::string> mint_blocking(SigninDir dir, std::string access);
[[nodiscard]] std::expected<bool, std::string> adopt_blocking(SigninDir dir, std::string ticket);
[[nodiscard]] std::expected<bool, std::string> forget_blocking(SigninDir dir);

}  // namespace tilvo::signin
