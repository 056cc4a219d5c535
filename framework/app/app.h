// The application: builder, setup hook, managed state, windows with webviews, the page
// command channel, events and the event loop. GTK and WebKit stay behind this header.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "acl/acl.h"
#include "app/context.h"
#include "url/url.h"

namespace fw {

using Json = nlohmann::json;
// Functions that can fail return these and are [[nodiscard]]. A caller that drops a failure on
// purpose writes `(void)call(...)` under a comment that says why the failure changes nothing.
template <class T>
using Result = std::expected<T, std::string>;  // error: display text
using Status = Result<void>;

class AppHandle;
namespace detail {
struct AppCore;
struct WindowCore;
}  // namespace detail

// ---- main thread -------------------------------------------------------------------------
namespace main_thread {
bool is_current();
// Queues `fn` for the event loop; false once the loop has ended (fn is then dropped).
bool post(std::function<void()> fn);
// Runs `fn` on the main thread (at once when already there) and waits for its answer;
// nothing once the loop has ended.
template <class T>
std::optional<T> run_sync(std::function<T()> fn);
bool run_sync_void(std::function<void()> fn);
}  // namespace main_thread

// ---- windows -----------------------------------------------------------------------------
struct WindowEvent {
  enum class Kind { Focused, Resized, Moved, CloseRequested, Destroyed, Other };
  Kind kind = Kind::Other;
  bool focused = false;  // for Focused: true when gained
};

// Why a navigation failed, numbered like the platform webview's web error status: the number
// is what a page shows the user, so it keeps its value on every platform.
enum class WebErrorStatus : int {
  Unknown = 0,
  CertificateCommonNameIsIncorrect = 1,
  CertificateExpired = 2,
  ClientCertificateContainsErrors = 3,
  CertificateRevoked = 4,
  CertificateIsInvalid = 5,
  ServerUnreachable = 6,
  Timeout = 7,
  ErrorHttpInvalidServerResponse = 8,
  ConnectionAborted = 9,
  ConnectionReset = 10,
  Disconnected = 11,
  CannotConnect = 12,
  HostNameNotResolved = 13,
  OperationCancelled = 14,  // replaced by a newer navigation
  RedirectFailed = 15,
};

struct NavigationCompleted {
  bool is_success = false;
  WebErrorStatus web_error_status = WebErrorStatus::Unknown;  // Unknown on success
};

// Access to a window's native webview, valid on the main thread inside with_native_webview.
class NativeWebview {
 public:
  virtual ~NativeWebview() = default;
  [[nodiscard]] virtual Status set_builtin_error_page_enabled(bool enabled) = 0;
  // The handler runs on the main thread after every completed top-level navigation.
  [[nodiscard]] virtual Status add_navigation_completed(
      std::function<void(NativeWebview& sender, const NavigationCompleted& args)> handler) = 0;
  [[nodiscard]] virtual Status navigate_to_string(const std::string& html) = 0;
};

// A cheap, copyable handle to a window with its webview. Every operation may be called from
// any thread: off the main thread it is posted to the event loop and waited for. Operations
// on a closed window, or after the loop ended, fail with an error text.
class Window {
 public:
  Window() = default;
  const std::string& label() const;
  const std::string& webview_label() const;
  bool valid() const { return core_ != nullptr; }

  [[nodiscard]] Status show();
  [[nodiscard]] Status hide();
  [[nodiscard]] Status focus();
  [[nodiscard]] Status close();
  [[nodiscard]] Status maximize();
  [[nodiscard]] Status unmaximize();
  [[nodiscard]] Status set_fullscreen(bool on);
  [[nodiscard]] Status set_decorations(bool on);
  [[nodiscard]] Status set_inner_size(double width, double height);  // logical pixels
  [[nodiscard]] Status center();
  [[nodiscard]] Status set_title(const std::string& title);

  // State queries (also used by the framework's own window commands).
  [[nodiscard]] Result<bool> is_visible() const;
  [[nodiscard]] Result<bool> is_maximized() const;
  [[nodiscard]] Result<bool> is_fullscreen() const;
  [[nodiscard]] Result<bool> is_decorated() const;
  [[nodiscard]] Result<bool> is_focused() const;
  [[nodiscard]] Result<std::string> title() const;

  // The webview's URL as of its last committed load; an error when there is none or the
  // window or loop is gone.
  [[nodiscard]] Result<std::string> current_url() const;
  [[nodiscard]] Status navigate(const url::Url& url);
  [[nodiscard]] Status clear_all_browsing_data();
  [[nodiscard]] Status eval(const std::string& script);

  // Window events (focus and the rest); the listener runs on the main thread.
  [[nodiscard]] Status on_window_event(std::function<void(const WindowEvent&)> listener);
  // Runs `fn` with the native webview on the main thread.
  [[nodiscard]] Status with_native_webview(std::function<void(NativeWebview&)> fn);

  explicit Window(std::shared_ptr<detail::WindowCore> core) : core_(std::move(core)) {}
  const std::shared_ptr<detail::WindowCore>& core() const { return core_; }

 private:
  std::shared_ptr<detail::WindowCore> core_;
};

struct WebviewUrl {
  enum class Kind { External, App };
  Kind kind = Kind::App;
  std::string value;  // External: a serialized URL; App: a path of the embedded assets
  static WebviewUrl external(const url::Url& u) { return {Kind::External, u.href()}; }
  static WebviewUrl app(std::string path) { return {Kind::App, std::move(path)}; }
};

struct WindowOptions {
  std::string label;
  WebviewUrl url;
  std::string title;
  double width = 800, height = 600;  // inner size, logical pixels
  std::optional<std::pair<double, double>> min_inner_size;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  std::vector<std::string> initialization_scripts;  // run before any page script
};

// A window made ahead of its first address (AppHandle::prepare_window).
class PreparedWindow {
 public:
  PreparedWindow(std::shared_ptr<detail::WindowCore> core, WindowOptions options)
      : core_(std::move(core)), options_(std::move(options)) {}
  // Shows the window as its options say and loads `url`, its first address; once.
  Result<Window> open(const WebviewUrl& url) &&;

 private:
  std::shared_ptr<detail::WindowCore> core_;
  WindowOptions options_;
};

// ---- page commands -----------------------------------------------------------------------
class InvokeBody {
 public:
  InvokeBody() : json_(Json::object()) {}
  explicit InvokeBody(Json j) : json_(std::move(j)) {}
  static InvokeBody raw(std::vector<std::uint8_t> bytes);
  bool is_raw() const { return raw_.has_value(); }
  const Json& json() const { return json_; }
  const std::vector<std::uint8_t>& raw_bytes() const { return *raw_; }

 private:
  Json json_;
  std::optional<std::vector<std::uint8_t>> raw_;
};

// Answers one page call exactly once. Dropped unanswered, it rejects with a text that says so.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(bool ok, Json value)> send);
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();
  void resolve(Json value);
  void reject(std::string text);
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invoke;

// Reads a command's arguments by key. Errors name the key, the command and the reason. It
// refers to the command name and the body it was made from, which must outlive it.
class Args {
 public:
  Args(std::string_view command, const InvokeBody& body) : command_(command), body_(&body) {}
  [[nodiscard]] Result<std::string> required_string(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::string>> optional_string(std::string_view key) const;
  [[nodiscard]] Result<std::optional<double>> optional_f64(std::string_view key) const;
  // Any JSON number, rounded to single precision; beyond its range it is an infinity.
  [[nodiscard]] Result<std::optional<float>> optional_f32(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  // The error text for argument `key` of this command, for a reader of its own.
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  std::string_view command_;
  const InvokeBody* body_;
};

// The document that made a call: the window's top document or one of its frames.
struct Caller {
  std::string document;    // the document's token, fixed for its life
  std::string origin;      // its serialized origin as its own scripts see it, "null" when opaque;
                           // after it relaxed document.domain, its scheme with that domain
  std::string own_origin;  // then its own origin, which must be granted the call too; else empty
  bool top = true;         // the window's top document
};

struct Invoke {
  std::string command;
  InvokeBody body;
  Window window;  // the calling window with its webview
  std::shared_ptr<detail::AppCore> app;
  // The grants that admitted the call: the application's table's own, alive as long as `app`.
  std::vector<const acl::CommandGrant*> grants;
  Responder responder;
  Caller caller;
  Args args() const { return Args(command, body); }
  AppHandle app_handle() const;
};

// Returns true when it took the call (answered now or moved it into a task); false for a name
// it does not know, which the framework answers with "Command NAME not found".
using InvokeHandler = std::function<bool(Invoke&)>;

// ---- application -------------------------------------------------------------------------
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  // Asks the event loop to end with `code`; false when the loop is gone.
  bool exit(int code) const;
  // The before-exit clean-up, for a process that ends itself without the loop.
  void cleanup_before_exit() const;

  // Emits an event to every page that listens for `name` (through the event set's listen).
  [[nodiscard]] Status emit(const std::string& name, const Json& payload) const;
  // The same with the payload given as JSON text, which reaches pages as written: a Json
  // object orders its keys alphabetically, and some payloads have a fixed key order.
  [[nodiscard]] Status emit_json_text(const std::string& name,
                                      const std::string& payload_json) const;

  std::optional<Window> get_window(std::string_view label) const;
  [[nodiscard]] Result<Window> build_window(WindowOptions options) const;
  // The window and its webview made now, while its first address is still being decided: it
  // stays hidden and on no page until PreparedWindow::open. `options.url` is not used.
  [[nodiscard]] Result<PreparedWindow> prepare_window(WindowOptions options) const;

  const AppContext& context() const;
  const Config& config() const { return context().config; }

  // Application-managed state, one value per type. manage() leaves an existing value and
  // answers false.
  template <class T>
  bool manage(T value) const {
    return manage_any(typeid(T), std::make_shared<T>(std::move(value)));
  }
  template <class T>
  T* state() const {
    auto p = state_any(typeid(T));
    return p ? static_cast<T*>(p.get()) : nullptr;
  }

  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<detail::AppCore> core_;
};

using SetupHook = std::function<Status(AppHandle&)>;

class Builder {
 public:
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);
  // Builds the application and runs the event loop on this (the main) thread; answers the
  // loop's exit code. A setup error is reported as "Failed to setup app: ..." and is fatal.
  [[nodiscard]] Result<int> run(AppContext context);

 private:
  InvokeHandler handler_;
  SetupHook setup_;
};

// ---- template definitions ----------------------------------------------------------------
template <class T>
std::optional<T> main_thread::run_sync(std::function<T()> fn) {
  std::optional<T> out;
  if (!run_sync_void([&] { out.emplace(fn()); })) return std::nullopt;
  return out;
}

}  // namespace fw
