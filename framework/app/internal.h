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
#include "app/channel_message.h"
#include "app/restart_pause.h"

namespace fw::detail {

// Name of the script message channel between the framework's script world and the native
// side, and of that world.
inline constexpr const char kIpcChannel[] = "__shellIpc";
inline constexpr const char kIpcWorld[] = "__shell";

std::string local_url(std::string_view asset_path);

struct Listener {
  std::string event;
  std::uint64_t id = 0;
};

struct PendingReply;  // a script message's reply, in ipc.cpp

// One document (the top one or a frame) that listens for events. Its framework world keeps one
// wait pending; events for it are held until that wait can take them.
struct PageDocument {
  std::string judged_as;  // the origins it was judged by when it listened (judged_as below)
  std::vector<Listener> listeners;
  std::vector<std::string> held;  // {"event":..,"ids":..,"payload":..} texts
  std::shared_ptr<PendingReply> waiting;
};

// The origins a call is judged by, as one text: a document's listeners hold only while it is.
inline std::string judged_as(const Caller& caller) {
  return caller.own_origin.empty() ? caller.origin : caller.origin + " " + caller.own_origin;
}

// A page a window asked its webview for: an address, or a page given as text.
struct PageLoad {
  bool is_text = false;
  std::string value;  // the address, or the page's text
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
  // The load the window asked for (load_address, load_string_page) until it commits or the page
  // starts another: a load the page starts itself has no address here before it commits.
  std::optional<PageLoad> asked;
  bool asked_starting = false;  // its start is still to be reported
  // The serialized origin of committed_url, made once per URL (the command road asks per call).
  std::string origin_for;
  std::string origin;
  // The page origin of the last calling document's serialized origin, parsed once per text:
  // calls come in runs from one document. Empty text is no origin, as parsing would say.
  std::string caller_origin_for;
  std::optional<acl::PageOrigin> caller_origin;
  bool load_failed = false;
  WebErrorStatus failed_status = WebErrorStatus::Unknown;
  // Set by the TLS-error signal for the load that follows.
  std::optional<WebErrorStatus> tls_status;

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

  // The documents of the current page that listen for events, by document token.
  std::map<std::string, PageDocument> documents;

  // The committed page's text when it was loaded from a string: it has no address to load again.
  std::string shown_text;

  // After the web process ended unasked: the pause before the page loads again, and the timer.
  RestartPause restart_pause;
  guint reload_source = 0;
};

// Holds a window core for a GTK signal handler or a timer; freed with the connection or source.
struct SignalData {
  std::shared_ptr<WindowCore> w;
};

struct AppCore : std::enable_shared_from_this<AppCore> {
  AppContext context;
  InvokeHandler handler;
  std::string invoke_key;      // per run, 128 random bits as hex
  std::string channel_script;  // the framework world's script with the key filled in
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
[[nodiscard]] Result<Window> create_window(const std::shared_ptr<AppCore>& app,
                                           WindowOptions options);
// Makes the window and its webview, registered under its label, hidden and on no page.
Result<std::shared_ptr<WindowCore>> make_window(const std::shared_ptr<AppCore>& app,
                                                const WindowOptions& options);
// Shows a made window as `options` say and loads `url` in it, its first address.
void open_window(WindowCore& window, const WindowOptions& options, const WebviewUrl& url);
// Destroys every window that is still open (after the loop ended).
void destroy_all_windows(const std::shared_ptr<AppCore>& app);

// Loads an address, or a page given as text (kept, so that it can be loaded again), in a
// window's webview; `load` takes either.
void load_address(WindowCore& window, std::string address);
void load_string_page(WindowCore& window, std::string html);
void load(WindowCore& window, PageLoad page);

// Loads a window's page again, after a pause, whenever its web process ends unasked; the
// cancel drops a load that is still waiting (the window is going).
void attach_web_process_recovery(const std::shared_ptr<WindowCore>& window);
void cancel_web_process_recovery(WindowCore& window);

// The command channel: registers the message handler on a webview's content manager.
void attach_ipc(const std::shared_ptr<WindowCore>& window);
// The framework world's half of the page API with `key` filled in.
std::string channel_script_with_key(const std::string& key);
// Ends one document's event listeners (it is gone), or those of every document of the page.
void forget_document(WindowCore& window, const std::string& document);
void forget_documents(WindowCore& window);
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
WebErrorStatus web_error_status(const GError* error);
WebErrorStatus tls_error_status(GTlsCertificateFlags flags);

}  // namespace fw::detail
