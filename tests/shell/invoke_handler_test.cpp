#include "main/commands/invoke_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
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

struct Reply {
  bool ok = false;
  fw::Json value;
  std::thread::id thread;
};

// Runs `name` through the handler with no calling window (a page of no window) and waits for
// its one reply.
Reply dispatch(const std::string& name, fw::Json body, bool& answered_before_return) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  fw::Invoke call;
  call.command = name;
  call.body = fw::InvokeBody(std::move(body));
  call.responder = fw::Responder([promise](bool ok, fw::Json value) {
    promise->set_value(Reply{ok, std::move(value), std::this_thread::get_id()});
  });
  EXPECT_TRUE(shell_invoke_handler(call)) << name;
  answered_before_return = future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
  return future.get();
}

TEST(InvokeHandler, SynchronousCommandsAnswerOnTheCallingThreadAsynchronousOnesOnAWorker) {
  struct Case {
    std::string name;
    fw::Json body;
    bool synchronous;
    std::string error;
  };
  const Case cases[] = {
      {"tilvo_app_ready", fw::Json::object(), true, "ready: not the application's own page"},
      {"tilvo_gate_open", fw::Json::object(), true, "gate: not the application's own page"},
      {"tilvo_gate_show", fw::Json::object(), true, "gate: not the application's own page"},
      {"tilvo_window_ctl", fw::Json{{"op", "minimize"}}, false, "tilvo_window_ctl: unknown op"},
  };
  for (const auto& c : cases) {
    bool answered_before_return = false;
    const Reply reply = dispatch(c.name, c.body, answered_before_return);
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_EQ(reply.value, c.error) << c.name;
    EXPECT_EQ(reply.thread == std::this_thread::get_id(), c.synchronous) << c.name;
    if (c.synchronous) {
      EXPECT_TRUE(answered_before_return) << c.name;
    }
  }
}

}  // namespace
}  // namespace tilvo
