// Starting programs by name through PATH with an argument list; never through a shell.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace fw::process {

enum class Stdio { Inherit, Null, Piped };

struct Command {
  std::string program;            // looked up through PATH unless it holds a "/"
  std::vector<std::string> args;  // arguments after the program name
  Stdio in = Stdio::Inherit;
  Stdio out = Stdio::Inherit;
  Stdio err = Stdio::Inherit;
};

struct Output {
  int status = -1;  // exit code; -1 when ended by a signal
  std::string out;
  std::string err;
};

// Errors are the operating system's display text, e.g. "No such file or directory (os error 2)".
// Runs and waits; answers the exit code (-1 when ended by a signal).
[[nodiscard]] std::expected<int, std::string> run_wait(const Command& cmd);
// Runs with standard input empty and output and error collected; waits with no time limit.
[[nodiscard]] std::expected<Output, std::string> run_output(const Command& cmd);
// Starts and does not wait; the child is reaped in the background so it leaves no zombie.
[[nodiscard]] std::expected<void, std::string> spawn_detached(const Command& cmd);
// Full path of the running executable.
[[nodiscard]] std::expected<std::string, std::string> current_exe();

// The display text of an errno value, in the form used for every operating-system error.
std::string os_error_text(int err);

}  // namespace fw::process
