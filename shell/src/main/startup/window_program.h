// The window program: environment, start address, title, context, then the framework's event
// loop. It lives in a module of its own that the entry loads once the command line holds no
// sign-in option (main/program_module.h).
#pragma once

#include <string>

namespace tilvo {

// Sets the process environment variable `name` to "1"; a failure is fatal.
void set_env_flag(const std::string& name);

// Runs the program with the process's arguments; answers the event loop's exit code.
int run_window_program(int argc, char** argv);

}  // namespace tilvo
