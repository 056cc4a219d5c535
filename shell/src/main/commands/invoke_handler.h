// The shell's one command handler: selects a page command by its exact name and runs it on the
// calling (main) thread or moves it into a task on the asynchronous runtime.
#pragma once

#include <optional>
#include <string_view>

#include "app/app.h"

namespace tilvo {

enum class CommandKind { Synchronous, Asynchronous };

struct ShellCommand {
  std::string_view name;
  CommandKind kind;
  void (*body)(fw::Invoke&);
};

// The command named exactly `name` (case-sensitive, whole text), or nothing.
[[nodiscard]] std::optional<ShellCommand> find_shell_command(std::string_view name);

// True when it took the call; false for an unknown name (the framework answers "not found").
bool shell_invoke_handler(fw::Invoke& call);

}  // namespace tilvo
