#include "main/commands/invoke_handler.h"

#include <array>
#include <memory>

#include "main/commands/gate_commands.h"
#include "main/commands/speech/speech_commands.h"
#include "main/commands/update/update_commands.h"
#include "main/commands/window/window_commands.h"
#include "runtime/runtime.h"
#include "signin/program/signin_hooks.h"

namespace tilvo {
namespace {

using enum CommandKind;

constexpr std::array kCommands{
    ShellCommand{"tts_available", Synchronous, tts_available},
    ShellCommand{"tts_speak", Synchronous, tts_speak},
    ShellCommand{"tts_stop", Synchronous, tts_stop},
    ShellCommand{"tilvo_app_ready", Synchronous, tilvo_app_ready},
    ShellCommand{"tilvo_gate_open", Synchronous, tilvo_gate_open},
    ShellCommand{"tilvo_gate_show", Synchronous, tilvo_gate_show},
    ShellCommand{"tilvo_window_ctl", Asynchronous, tilvo_window_ctl},
    ShellCommand{"tilvo_open_window", Asynchronous, tilvo_open_window},
    ShellCommand{"tilvo_open_app_window", Synchronous, tilvo_open_app_window},
    ShellCommand{"tilvo_update_begin", Synchronous, tilvo_update_begin},
    ShellCommand{"tilvo_update_chunk", Synchronous, tilvo_update_chunk},
    ShellCommand{"tilvo_update_install", Synchronous, tilvo_update_install},
    ShellCommand{"tilvo_signin_state", Synchronous, signin::tilvo_signin_state},
    ShellCommand{"tilvo_signin_mint", Asynchronous, signin::tilvo_signin_mint},
    ShellCommand{"tilvo_signin_share", Asynchronous, signin::tilvo_signin_share},
    ShellCommand{"tilvo_signin_forget", Asynchronous, signin::tilvo_signin_forget},
    ShellCommand{"tilvo_signin_forget_here", Asynchronous, signin::tilvo_signin_forget_here},
};

}  // namespace

std::optional<ShellCommand> find_shell_command(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return command;
  }
  return std::nullopt;
}

bool shell_invoke_handler(fw::Invoke& call) {
  const auto command = find_shell_command(call.command);
  if (!command) return false;
  if (command->kind == Synchronous) {
    command->body(call);
    return true;
  }
  // The task owns the request and its reply handle; it runs detached on a worker.
  auto owned = std::make_shared<fw::Invoke>(std::move(call));
  fw::runtime::spawn([owned, body = command->body] { body(*owned); });
  return true;
}

}  // namespace tilvo
