// The program's entry: command-line options, environment, start address, title, context,
// then the framework's event loop.
#pragma once

#include <string>

namespace tilvo {

// Sets the process environment variable `name` to "1"; a failure is fatal.
void set_env_flag(const std::string& name);

// Runs the program; answers the event loop's exit code (the sign-in options end the process).
int shell_main(int argc, char** argv);

}  // namespace tilvo
