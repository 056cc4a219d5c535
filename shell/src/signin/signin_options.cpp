// The two command-line options that query or end the shared sign-in without opening a window.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sign_out.h"
#include "signin/signin_hooks.h"

namespace tilvo::signin {

namespace {
[[noreturn]] void print_and_exit(std::FILE* stream, const std::string& line, int code) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
  // _Exit runs no atexit handlers or static destructors and may leave stdio buffers unwritten,
  // hence the flush before it.
  std::_Exit(code);
}
}  // namespace

void run_signin_state_option() {
  auto record = load_shared_record(credential_ids(shell_signin_settings()));
  // An unreadable store and a store without a record both print "signed out", with exit code 0.
  const bool signed_in = record && record->has_value();
  print_and_exit(stdout, std::string("shared sign-in: ") + (signed_in ? "signed in" : "signed out") + "\n", 0);
}

void run_signout_option() {
  SigninContext context = make_signin_context();
  auto result = sign_out_everywhere(context);
  if (result) {
    print_and_exit(stdout,
                   std::string("shared sign-in: signed out (") +
                       (*result ? "record removed" : "no record") + ")\n",
                   0);
  }
  // Reached only on failure, since print_and_exit ends the process above; scripts can tell it by
  // code 2.
  print_and_exit(stderr, "shared sign-in: sign-out failed (" + result.error().text() + ")\n", 2);
}

}  // namespace tilvo::signin
