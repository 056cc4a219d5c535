#include "main/commands/window/window_commands.h"

#include <optional>
#include <string>

#include "main/commands/window/window_rules.h"
#include "main/pages/page_script.h"
#include "process/process.h"

namespace tilvo {

namespace {

void reply(fw::Responder& responder, const fw::Status& status) {
  if (status) {
    responder.resolve(nullptr);
  } else {
    responder.reject(status.error());
  }
}

fw::Status resize_and_centre(fw::Window& window, InnerSize size) {
  // Leaving full screen, unmaximizing and centring are secondary steps: their failures are
  // not reported; only the size change itself is.
  (void)window.set_fullscreen(false);
  (void)window.unmaximize();
  if (auto set = window.set_inner_size(size.width, size.height); !set) return set;
  (void)window.center();
  return {};
}

fw::Status bring_to_front(fw::Window& window) {
  // Showing is a secondary step: only the focus change is reported.
  (void)window.show();
  return window.focus();
}

}  // namespace

void tilvo_window_ctl(fw::Invoke& call) {
  const fw::Args args = call.args();
  // Every argument is read before any is used, so an ill-typed width fails even "close".
  auto op = args.required_string("op");
  if (!op) return call.responder.reject(op.error());
  auto width = args.optional_f64("width");
  if (!width) return call.responder.reject(width.error());
  auto height = args.optional_f64("height");
  if (!height) return call.responder.reject(height.error());

  const auto parsed = parse_window_op(*op);
  if (!parsed) return call.responder.reject("tilvo_window_ctl: unknown op");

  fw::Window& window = call.window;
  switch (*parsed) {
    case WindowOp::Size:
      return reply(call.responder,
                   resize_and_centre(window, clamped_size(*width, *height, kResizeRange)));
    case WindowOp::Close:
      return reply(call.responder, window.close());
    case WindowOp::Front:
      return reply(call.responder, bring_to_front(window));
    case WindowOp::Framed:
      return reply(call.responder, window.set_decorations(true));
    case WindowOp::Frameless:
      return reply(call.responder, window.set_decorations(false));
    case WindowOp::Maximize:
      return reply(call.responder, window.maximize());
    case WindowOp::Fullscreen:
      return reply(call.responder, window.set_fullscreen(true));
  }
}

void tilvo_open_window(fw::Invoke& call) {
  const fw::Args args = call.args();
  auto url = args.required_string("url");
  if (!url) return call.responder.reject(url.error());
  auto width = args.optional_f64("width");
  if (!width) return call.responder.reject(width.error());
  auto height = args.optional_f64("height");
  if (!height) return call.responder.reject(height.error());
  auto label = args.optional_string("label");
  if (!label) return call.responder.reject(label.error());
  auto title = args.optional_string("title");
  if (!title) return call.responder.reject(title.error());

  auto address = check_address(*url, kOpenWindowTexts);
  if (!address) return call.responder.reject(address.error());

  const std::string window_label = sanitise_label(*label);
  const fw::AppHandle app = call.app_handle();

  // One window per label: an open one is brought forward and otherwise left as it is.
  if (auto existing = app.get_window(window_label)) {
    // Both steps are best effort here: the window exists, which is the command's answer.
    (void)bring_to_front(*existing);
    return call.responder.resolve(nullptr);
  }

  const InnerSize size = clamped_size(*width, *height, kNewWindowRange);
  fw::WindowOptions options;
  options.label = window_label;
  options.url = fw::WebviewUrl::external(*address);
  options.title = title->value_or(std::string(kDefaultTitle));
  options.width = size.width;
  options.height = size.height;
  options.maximized = false;
  options.visible = true;
  options.focused = true;
  options.initialization_scripts = {further_window_script()};

  auto built = app.build_window(std::move(options));
  if (!built) return call.responder.reject(built.error());
  // The window is built, which is the command's answer; focusing it is best effort.
  (void)built->focus();
  call.responder.resolve(nullptr);
}

void tilvo_open_app_window(fw::Invoke& call) {
  auto url = call.args().required_string("url");
  if (!url) return call.responder.reject(url.error());
  auto address = check_address(*url, kOpenAppWindowTexts);
  if (!address) return call.responder.reject(address.error());

  auto exe = fw::process::current_exe();
  if (!exe) return call.responder.reject(exe.error());

  // The new instance checks its first argument again at its own start-up.
  fw::process::Command command;
  command.program = *exe;
  command.args = {address->href()};
  if (auto started = fw::process::spawn_detached(command); !started) {
    return call.responder.reject(started.error());
  }
  call.responder.resolve(nullptr);
}

}  // namespace tilvo
