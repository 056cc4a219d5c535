// TEMPORARY: placeholders for the shell's sign-in side while its branch is not on main. They
// behave as with the shared sign-in switched off and refuse the sign-in commands honestly.
#include <cstdio>
#include <cstdlib>

#include "signin/signin_hooks.h"

namespace tilvo::signin {
namespace {

constexpr const char kMissing[] = "not available in this build";

[[noreturn]] void option_missing() {
  std::fprintf(stderr, "%s\n", kMissing);
  std::exit(1);
}

void refuse(fw::Invoke& call) { call.responder.reject(call.command + ": " + kMissing); }

}  // namespace

void run_signin_state_option() { option_missing(); }
void run_signout_option() { option_missing(); }

std::string startup_signin_step(const std::string& start_address) { return start_address; }
void register_signout_watch(fw::Window, std::string) {}

void tilvo_signin_state(fw::Invoke& call) { refuse(call); }
void tilvo_signin_mint(fw::Invoke& call) { refuse(call); }
void tilvo_signin_share(fw::Invoke& call) { refuse(call); }
void tilvo_signin_forget(fw::Invoke& call) { refuse(call); }
void tilvo_signin_forget_here(fw::Invoke& call) { refuse(call); }

}  // namespace tilvo::signin
