// What every sign-in operation of the program builds for itself: the credential ids, the
// sign-in directory, the lock timeout, its own HTTP client and the credential store.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "shared-signin/src/credential_store.h"
#include "shared-signin/src/net.h"
#include "shared-signin/src/signin_dir.h"
#include "signin/core/shell_signin_settings.h"

namespace tilvo::signin {

inline constexpr std::chrono::milliseconds kSigninLockTimeout{3000};

struct SigninContext {
  CredentialIds credentials;
  SigninDir dir;
  std::chrono::milliseconds lock_timeout = kSigninLockTimeout;
  HttpClient client;
  CredentialStore* store = nullptr;  // the operating system's store; never null
};

// A context on the default sign-in directory.
SigninContext make_signin_context();
// A context on `dir` (a job gets the directory its command computed).
SigninContext make_signin_context(SigninDir dir);

// The newest signed-out marker this process has acted on or decided to leave alone.
extern std::atomic<std::int64_t> last_seen_signed_out_at;

// Writes "[tilvo-signin] " + text + a newline to the standard error stream in one write.
void log_line(std::string_view text);

}  // namespace tilvo::signin
