#include "main/invoke_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tilvo {
namespace {

TEST(InvokeHandler, KnowsTheSeventeenCommandsWithTheirKinds) {
  using enum CommandKind;
  const std::vector<std::pair<std::string, CommandKind>> known = {
      {"tts_available", Synchronous},
      {"tts_speak", Synchronous},
      {"tts_stop", Synchronous},
      {"tilvo_app_ready", Synchronous},
      {"tilvo_gate_open", Synchronous},
      {"tilvo_gate_show", Synchronous},
      {"tilvo_window_ctl", Asynchronous},
      {"tilvo_open_window", Asynchronous},
      {"tilvo_open_app_window", Synchronous},
      {"tilvo_update_begin", Synchronous},
      {"tilvo_update_chunk", Synchronous},
      {"tilvo_update_install", Synchronous},
      {"tilvo_signin_state", Synchronous},
      {"tilvo_signin_mint", Asynchronous},
      {"tilvo_signin_share", Asynchronous},
      {"tilvo_signin_forget", Asynchronous},
      {"tilvo_signin_forget_here", Asynchronous},
  };
  for (const auto& [name, kind] : known) {
    const auto command = find_shell_command(name);
    ASSERT_TRUE(command.has_value()) << name;
    EXPECT_EQ(command->name, name);
    EXPECT_EQ(command->kind, kind) << name;
  }
}

TEST(InvokeHandler, OtherNamesAreUnknown) {
  const char* unknown[] = {
      "TTS_SPEAK",
      "tts_speak ",
      " tts_speak",
      "Tilvo_app_ready",
      "tilvo_gate",
      "tilvo_gate_open\n",
      "zuvo_private_window",
      "zuvo_set_options",
      "zuvo_devtools",
      "plugin:window|show",
      "",
  };
  for (const char* name : unknown) EXPECT_FALSE(find_shell_command(name).has_value()) << name;
}

TEST(InvokeHandler, AnUnknownNameIsLeftToTheFrameworkUnanswered) {
  bool sent = false;
  fw::Invoke call;
  call.command = "zuvo_devtools";
  call.responder = fw::Responder([&](bool, fw::Json) { sent = true; });
  EXPECT_FALSE(shell_invoke_handler(call));
  EXPECT_FALSE(call.responder.answered());
  EXPECT_FALSE(sent);
}

}  // namespace
}  // namespace tilvo
