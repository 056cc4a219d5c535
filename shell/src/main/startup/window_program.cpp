/*
 * Brings the window program up in a fixed order: environment flags, launch options, application
 * context, then the framework's event loop. The launch options travel by move into the setup hook,
 * which passes them on to setup_shell. Failures along the way end the program with a message
 * instead of an exit code.
 */
#include "main/startup/window_program.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "context/app_context.h"
#include "main/commands/invoke_handler.h"
#include "main/startup/launch_options.h"
#include "main/startup/setup_shell.h"
#include "process/process.h"
#include "runtime/fatal.h"
#include "runtime/thread.h"

namespace tilvo {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
fw::AppContext build_context_on_big_stack(EmbeddedAssetTable assets) {
  // Empty until the other thread constructs the context in it; the lambda may capture by reference
  // because this frame stays alive until that thread is done.
  std::optional<fw::AppContext> context;
  auto ran = fw::runtime::run_on_own_thread(
      kContextStackBytes, [&] { context.emplace(build_app_context(std::move(assets))); });
  if (!ran) fw::fatal("unable to create thread with 8MiB stack");
  return std::move(*context);
}

}  // namespace

void set_env_flag(const std::string& name) {
  if (::setenv(name.c_str(), "1", 1) != 0) {
    fw::fatal("failed to set environment variable " + name + ": " +
              fw::process::os_error_text(errno));
  }
}

int run_window_program(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);

  // The webview renders reliably without these on many desktops; a value the user set stays.
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
    // Done before the context thread and the framework start, as setenv must not run while other
    // threads read the environment.
    if (std::getenv(name) == nullptr) set_env_flag(name);
  }

  LaunchOptions options{.title = window_title(), .start_address = settle_start_address(args)};
  args.clear();

  fw::Builder builder;
  fw::AppContext context = build_context_on_big_stack(EmbeddedAssetTable{});
  builder.invoke_handler(shell_invoke_handler);
  // The hook moves its captured options out, so it can serve a single call; mutable is what allows
  // that move.
  builder.setup([options = std::move(options)](fw::AppHandle& app) mutable {
    return setup_shell(app, std::move(options));
  });
  auto code = builder.run(std::move(context));
  if (!code) fw::fatal("error while running tilvo desktop shell: " + code.error());
  return *code;
}

}  // namespace tilvo
