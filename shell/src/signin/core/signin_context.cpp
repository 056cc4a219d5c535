/*
 * Assembles a sign-in context from the shared settings and writes the sign-in log lines. Contexts
 * are returned by value.
 */
#include "signin/core/signin_context.h"

#include <cstdio>
#include <string>

namespace tilvo::signin {

std::atomic<std::int64_t> last_seen_signed_out_at{0};

SigninContext make_signin_context() { return make_signin_context(signin_dir()); }

SigninContext make_signin_context(SigninDir dir) {
  const SigninSettings& settings = shell_signin_settings();
  return SigninContext{credential_ids(settings), std::move(dir), kSigninLockTimeout,
                       signin_http_client(settings), &default_credential_store()};
}

void log_line(std::string_view text) {
  std::string line = "[tilvo-signin] ";
  line.append(text);
  line.push_back('\n');
  // The line is put together first so that it goes out whole, and flushed at once.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tilvo::signin
