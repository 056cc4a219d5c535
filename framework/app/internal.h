// The framework's inner records shared by its sources: the application core, the window core
// and the pieces of the command channel. Only framework/app sources include this header.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "app/app.h"

namespace fw::detail {

// Scheme and host of the framework's local origin, which serves AppContext::assets.
inline constexpr const char kLocalScheme[] = "app";
inline constexpr const char kLocalHost[] = "localhost";
// Name of the script message channel between the page API and the native side.
inline constexpr const char kIpcChannel[] = "__shellIpc";

std::string local_url(std::string_view asset_path);

struct Listener {
  std::string event;
  std::uint64_t id = 0;
};

struct WindowCore : std::enable_shared_from_this<WindowCore> {
  std::string label;
  std::weak_ptr<AppCore> app;
  GtkWidget* window = nullptr;
  WebKitWebView* webview = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool closed = false;

  // The URL of the last committed load of the top document (same-document changes included).
  std::string committed_url;
  bool load_pending = false;  // a provisional load is under way
  // The page origin of committed_url, parsed once per URL (the command road asks per call).
  std::string origin_for;
  std::optional<acl::PageOrigin> origin;
  bool load_failed = false;
  int failed_status = 0;
  int tls_status = -1;  // set by the TLS-error signal for the load that follows

  bool fullscreen = false;
  bool builtin_error_page = true;
  int last_width = -1, last_height = -1, last_x = INT32_MIN, last_y = INT32_MIN;
  int min_width = 0, min_height = 0;
  // A size asked for that the window manager has not applied yet, and a centring that waits
  // for it (centring needs the final frame size).
  std::optional<std::pair<int, int>> size_request;
  bool centre_pending = false;

  std::vector<std::function<void(const WindowEvent&)>> event_listeners;
  std::vector<std::function<void(NativeWebview&, const NavigationCompleted&)>> nav_handlers;
  std::unique_ptr<NativeWebview> native;

  // Event listeners registered by the current top document through the event set.
  std::vector<Listener> page_listeners;
};

struct AppCore : std::enable_shared_from_this<AppCore> {
  AppContext context;
  InvokeHandler handler;
  std::string invoke_key;  // per run, 128 random bits as hex
  std::string page_api;    // the page API script with the key filled in
  WebKitWebContext* web_context = nullptr;
  int exit_code = 0;
  bool loop_running = false;

  mutable std::mutex mu;  // guards windows, state, the grant table read and next_listener
  std::map<std::string, std::shared_ptr<WindowCore>> windows;
  std::map<std::type_index, std::shared_ptr<void>> state;
  std::uint64_t next_listener = 1;
};

// main_thread's loop bookkeeping, driven by Builder::run.
namespace loop {
void started();
void ended();
}  // namespace loop

// Builds the window on the main thread: make_window, then open_window on its own address.
Result<Window> create_window(const std::shared_ptr<AppCore>& app, WindowOptions options);
// Makes the window and its webview, registered under its label, hidden and on no page.
Result<std::shared_ptr<WindowCore>> make_window(const std::shared_ptr<AppCore>& app,
                                                const WindowOptions& options);
// Shows a made window as `options` say and loads `url` in it, its first address.
void open_window(WindowCore& window, const WindowOptions& options, const WebviewUrl& url);
// Destroys every window that is still open (after the loop ended).
void destroy_all_windows(const std::shared_ptr<AppCore>& app);

// The command channel: registers the message handler on a webview's content manager.
void attach_ipc(const std::shared_ptr<WindowCore>& window);
// The page API script with `key` filled in.
std::string page_api_with_key(const std::string& key);
// Delivers an event to the listeners that one window's current page has for `name`, if it
// has any (main thread).
void deliver_event(WindowCore& window, const std::string& name, const Json& payload);
// The same with the payload already serialised as JSON text (checked by the caller).
void deliver_event_text(WindowCore& window, const std::string& name,
                        const std::string& payload_json);

// The framework's own "plugin:SET|CMD" handlers; false for a name it does not know.
bool dispatch_core_command(Invoke& invoke);

// A web context whose stores live under the application's identifier.
WebKitWebContext* new_web_context(const std::string& identifier);
// Registers the local origin's scheme on a web context.
void register_local_scheme(WebKitWebContext* context, const std::shared_ptr<AppCore>& app);

// Web error status of a failed load, numbered as app.h documents.
int web_error_status(const GError* error);
int tls_error_status(GTlsCertificateFlags flags);

}  // namespace fw::detail
