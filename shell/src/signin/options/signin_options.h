// The two command-line options of the shared sign-in; neither needs anything of the window
// program. The state option is part of the executable, the sign-out option a module of its own
// (main/program_module.h).
#pragma once

namespace tilvo::signin {

// "--tilvo-signin-state": prints the one state line and ends the process.
[[noreturn]] void run_signin_state_option();
// "--tilvo-signout": signs out everywhere, prints the one result line and ends the process.
[[noreturn]] void run_signout_option();

}  // namespace tilvo::signin
