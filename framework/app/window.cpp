// Windows with their webviews: building, the window operations posted to the main thread,
// window events, the committed-URL record and the native webview layer.
#include <libsoup/soup.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <variant>

#include "app/internal.h"

namespace fw {
namespace detail {
namespace {

constexpr const char kLoopGone[] = "the event loop is not running";
constexpr const char kClosed[] = "the window is closed";

// Null once the application core is gone. The window holds the core weakly because the core's
// window map holds the window strongly; two strong references would keep both alive for good.
std::shared_ptr<AppCore> app_of(const WindowCore& w) { return w.app.lock(); }

void emit_window_event(WindowCore& w, WindowEvent ev) {
  // Copied: a listener may add another listener.
  auto listeners = w.event_listeners;
  for (auto& l : listeners) l(ev);
}

}  // namespace

// Notes the load in w.asked before handing it to WebKit, so that load_again can repeat it if the
// web process dies before the page commits. The fields must be set first, since the signal
// handlers below read them as soon as WebKit reacts.
void load(WindowCore& w, PageLoad page) {
  cancel_web_process_recovery(w);  // this load is the window's next page
  w.load_pending = true;           // WebKit changes the URI before it reports the load's start
  w.asked = std::move(page);
  // Tells on_load_changed that the next start belongs to this request and not to a load the page
  // began.
  w.asked_starting = true;
  // Taken from w.asked because `page` has just been moved from.
  const char* value = w.asked->value.c_str();
  if (w.asked->is_text)
    webkit_web_view_load_html(w.webview, value, nullptr);
  else
    webkit_web_view_load_uri(w.webview, value);
}

// The address is taken by value, so a caller may pass the window's own committed_url, which
// changes when the load commits.
void load_address(WindowCore& w, std::string address) { load(w, {false, std::move(address)}); }

void load_string_page(WindowCore& w, std::string html) { load(w, {true, std::move(html)}); }

namespace {

// Belongs to the WindowCore it refers to, so the plain reference lasts as long as the object. Its
// methods touch window state without a lock and therefore have to run on the main thread, where
// with_native_webview and the navigation handlers call them.
class NativeWebviewImpl final : public NativeWebview {
 public:
  explicit NativeWebviewImpl(WindowCore& w) : w_(w) {}
  Status set_builtin_error_page_enabled(bool enabled) override {
    w_.builtin_error_page = enabled;
    return {};
  }
  Status add_navigation_completed(
      std::function<void(NativeWebview&, const NavigationCompleted&)> handler) override {
    // Refused here because calling an empty std::function later, in navigation_completed, would
    // throw.
    if (!handler) return std::unexpected(std::string("no handler given"));
    w_.nav_handlers.push_back(std::move(handler));
    return {};
  }
  Status navigate_to_string(const std::string& html) override {
    // A handler may have closed the window earlier in the same call, which leaves webview null.
    if (w_.closed || !w_.webview) return std::unexpected(std::string(kClosed));
    load_string_page(w_, html);
    return {};
  }

 private:
  WindowCore& w_;
};

void navigation_completed(WindowCore& w, bool success, WebErrorStatus status) {
  NavigationCompleted args{success, success ? WebErrorStatus::Unknown : status};
  // Copied because a handler may add another through add_navigation_completed, and the growing
  // vector would invalidate this loop.
  auto handlers = w.nav_handlers;
  for (auto& h : handlers) h(*w.native, args);
}

// Follows a load from start to finish. The start clears what the last load left behind,
// on_tls_error and on_load_failed may then note a failure, the commit records which page is shown,
// and the finish reports the outcome to the navigation handlers.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& w = *static_cast<SignalData*>(data)->w;
  switch (event) {
    case WEBKIT_LOAD_STARTED: {
      w.load_pending = true;
      // The load the window asked for, or one the page started, whose address the webview does
      // not tell before it commits.
      if (!w.asked_starting) w.asked.reset();
      // Used up by this start; if it stayed set, the next load begun by the page would be taken
      // for one the window asked for.
      w.asked_starting = false;
      w.load_failed = false;
      w.failed_status = WebErrorStatus::Unknown;
      w.tls_status.reset();
      break;
    }
    case WEBKIT_LOAD_REDIRECTED:
      break;
    case WEBKIT_LOAD_COMMITTED: {
      w.load_pending = false;
      const char* uri = webkit_web_view_get_uri(view);
      // From here on this is the address that current_url returns and that on_uri_changed compares
      // with; a null URI is stored as empty.
      w.committed_url = uri ? uri : "";
      // Keeps the text of a string page and is emptied by a page with an address. load_again looks
      // here before it looks at committed_url, so old text left in place would bring back the
      // wrong page. It has to be moved out before asked is reset.
      w.shown_text = w.asked && w.asked->is_text ? std::move(w.asked->value) : std::string();
      w.asked.reset();
      // A new page: the event listeners of the old one's documents are gone with them.
      forget_documents(w);
      break;
    }
    case WEBKIT_LOAD_FINISHED: {
      w.load_pending = false;
      bool ok = !w.load_failed;
      // The outcome is copied and the flag cleared before the handlers run, because a handler may
      // start a new load, which uses the same fields.
      const WebErrorStatus status = w.failed_status;
      w.load_failed = false;
      navigation_completed(w, ok, status);
      break;
    }
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  auto& w = *static_cast<SignalData*>(data)->w;
  w.load_failed = true;
  // The status noted by on_tls_error comes first as it is more exact: web_error_status answers
  // CertificateIsInvalid for any error of the TLS domain.
  w.failed_status = w.tls_status.value_or(web_error_status(error));
  // TRUE stops WebKit's own error page.
  return w.builtin_error_page ? FALSE : TRUE;
}

gboolean on_tls_error(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags flags,
                      gpointer data) {
  auto& w = *static_cast<SignalData*>(data)->w;
  w.tls_status = tls_error_status(flags);
  return FALSE;  // let load-failed follow, which reports the navigation
}

// "scheme://host:port" of a URI, or nothing for one without a host.
std::optional<std::string> origin_key(const char* uri) {
  GUri* u = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!u) return std::nullopt;
  std::optional<std::string> key;
  // GLib gives port -1 when the URI names none, so such a key ends in ":-1" and equals that of
  // another URI with the same scheme and host and no port.
  if (g_uri_get_host(u))
    key = std::string(g_uri_get_scheme(u)) + "://" + g_uri_get_host(u) + ":" +
          std::to_string(g_uri_get_port(u));
  g_uri_unref(u);
  return key;
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto& w = *static_cast<SignalData*>(data)->w;
  // While a load is pending the URI is that load's; it is not committed yet. Outside one, a
  // change is a same-document navigation (history API, fragment), which never leaves the
  // committed document's origin: anything else is not taken.
  if (w.load_pending || w.committed_url.empty()) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !*uri) return;
  auto now = origin_key(w.committed_url.c_str());
  // The test of `now` is needed because two URIs without a host both give nullopt, which would
  // compare equal.
  if (!now || now != origin_key(uri)) return;
  w.committed_url = uri;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  emit_window_event(*static_cast<SignalData*>(data)->w, {WindowEvent::Kind::Focused, true});
  // The flag tells gaining the focus from losing it. As in the other event handlers here,
  // returning FALSE lets GTK's own handling go on.
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  emit_window_event(*static_cast<SignalData*>(data)->w, {WindowEvent::Kind::Focused, false});
  return FALSE;
}

// Moves the window so that its frame sits in the middle of its monitor's work area.
Status centre_now(WindowCore& w) {
  GtkWindow* win = GTK_WINDOW(w.window);
  GdkDisplay* display = gtk_widget_get_display(w.window);
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  // Before the window is realized it has no GdkWindow to locate, so the primary monitor is used,
  // and the first one if no primary is set.
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                            : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::unexpected(std::string("no monitor to centre on"));
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(win, &width, &height);
  if (gdk) {
    // The frame adds the window manager's border and title bar to the inner size.
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    int inner_w = gdk_window_get_width(gdk), inner_h = gdk_window_get_height(gdk);
    width = frame.width - inner_w + width;
    height = frame.height - inner_h + height;
  }
  // Example: an 800x600 window in an 810x640 frame, on a work area of 1920x1040 at 0,0, goes to x
  // = (1920 - 810) / 2 = 555 and y = (1040 - 640) / 2 = 200.
  gtk_window_move(win, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  return {};
}

// GTK sends one event for both size and position, so each is compared with its last value and
// listeners hear just of the part that changed. This is also where a size asked for by
// set_inner_size is seen to have arrived, which sets off a centring that center() put off.
gboolean on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer data) {
  auto& w = *static_cast<SignalData*>(data)->w;
  if (ev->width != w.last_width || ev->height != w.last_height) {
    w.last_width = ev->width;
    w.last_height = ev->height;
    if (w.size_request && *w.size_request == std::pair{ev->width, ev->height}) {
      // The request is fulfilled. Once cleared, a later center() acts at once instead of waiting
      // for this size again.
      w.size_request.reset();
      if (w.centre_pending) {
        w.centre_pending = false;
        // Centring is a secondary step of the resize that asked for it: a failure is dropped.
        (void)centre_now(w);
      }
    }
    emit_window_event(w, {WindowEvent::Kind::Resized, false});
  }
  if (ev->x != w.last_x || ev->y != w.last_y) {
    w.last_x = ev->x;
    w.last_y = ev->y;
    emit_window_event(w, {WindowEvent::Kind::Moved, false});
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer data) {
  auto& w = *static_cast<SignalData*>(data)->w;
  // Kept from the events because GTK 3 has no call to ask for it; is_fullscreen and set_inner_size
  // read it.
  w.fullscreen = (ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  emit_window_event(*static_cast<SignalData*>(data)->w, {WindowEvent::Kind::CloseRequested, false});
  // FALSE lets GTK go on to destroy the window, so listeners are told of the close but cannot stop
  // it through this handler.
  return FALSE;
}

// Takes the window out of service: marks it closed, stops the reload timer, forgets its documents
// and widgets, removes it from the application and tells the listeners, ending the loop if it was
// the last one.
void on_destroy(GtkWidget*, gpointer data) {
  // A reference of its own, since erasing the window from the map below drops the application's.
  auto w = static_cast<SignalData*>(data)->w;
  // GTK may emit "destroy" more than once for a widget; the work is done the first time.
  if (w->closed) return;
  w->closed = true;
  // A timer left running would wake up for a window that no longer has a webview.
  cancel_web_process_recovery(*w);
  forget_documents(*w);
  w->webview = nullptr;
  w->window = nullptr;
  bool last = false;
  auto app = app_of(*w);
  if (app) {
    // The lock covers just the map. The listeners are called after it is released, because one
    // that creates a window goes through make_window, which takes the same mutex.
    std::lock_guard lock(app->mu);
    app->windows.erase(w->label);
    last = app->windows.empty();
  }
  emit_window_event(*w, {WindowEvent::Kind::Destroyed, false});
  // Closing the last window ends the loop with 0.
  if (last && app && app->loop_running) {
    app->exit_code = 0;
    gtk_main_quit();
  }
}

// The page's window.close() closes the window like the user would.
void on_webview_close(WebKitWebView*, gpointer data) {
  auto& w = *static_cast<SignalData*>(data)->w;
  // gtk_window_close goes through "delete-event", so listeners get CloseRequested first;
  // gtk_widget_destroy would skip that.
  if (!w.closed && w.window) gtk_window_close(GTK_WINDOW(w.window));
}

// A script run first in every document, in the page's world or in the world named.
void add_script(WebKitUserContentManager* ucm, const std::string& source,
                const char* world = nullptr) {
  // Frames inside the page get the script too, not just the top document.
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
  constexpr auto when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  auto* script = world ? webkit_user_script_new_for_world(source.c_str(), frames, when, world,
                                                          nullptr, nullptr)
                       : webkit_user_script_new(source.c_str(), frames, when, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  // The content manager holds its own reference to the script, so ours can go.
  webkit_user_script_unref(script);
}

void set_icon(GtkWindow* window, const Icon& icon) {
  // The pixels must fill the icon exactly, four bytes each: 32x32 needs 4096. Anything else leaves
  // the window without this icon, as the pixbuf would otherwise read past the data. Starting the
  // product with size_t keeps it from overflowing a narrower type.
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
    return;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  // 8 bits per channel with alpha; the last argument is the length of a row in bytes, with no
  // padding between rows.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

// Runs fn on the main thread and waits for its result, so the window operations below can be
// called from any thread. The caller gets an error when there is no window, when it is closed or
// when the loop is not running; otherwise it gets what fn returned.
template <class T>
Result<T> on_window(const std::shared_ptr<WindowCore>& core,
                    std::function<Result<T>(WindowCore&)> fn) {
  if (!core) return std::unexpected(std::string("no window"));
  // Capturing by reference works because the caller's frame stays in place until the task has run
  // or been dropped.
  auto r = main_thread::run_sync<Result<T>>([&]() -> Result<T> {
    // Checked inside the task, since the window may close between the posting and the run. After
    // this, fn can count on w.window and w.webview being set.
    if (core->closed) return std::unexpected(std::string(kClosed));
    return fn(*core);
  });
  // There are two layers: the outer one is empty when the task never ran, the inner one holds the
  // window's own answer.
  if (!r) return std::unexpected(std::string(kLoopGone));
  return std::move(*r);
}

Status to_status(Result<std::monostate> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

Status on_window_void(const std::shared_ptr<WindowCore>& core,
                      std::function<void(WindowCore&)> fn) {
  return to_status(on_window<std::monostate>(core, [&](WindowCore& w) -> Result<std::monostate> {
    fn(w);
    return std::monostate{};
  }));
}

}  // namespace

// Builds and registers a window but neither shows it nor loads a page; open_window does both. It
// calls GTK directly, without on_window, so it has to run on the main thread.
Result<std::shared_ptr<WindowCore>> make_window(const std::shared_ptr<AppCore>& app,
                                                const WindowOptions& o) {
  if (o.label.empty()) return std::unexpected(std::string("a window needs a label"));
  {
    std::lock_guard lock(app->mu);
    if (app->windows.contains(o.label))
      return std::unexpected("a window labelled \"" + o.label + "\" already exists");
  }

  auto w = std::make_shared<WindowCore>();
  w->label = o.label;
  w->app = app;
  // The reference handed over stays good because the core lives on the heap and owns this object.
  w->native = std::make_unique<NativeWebviewImpl>(*w);

  w->content = webkit_user_content_manager_new();
  if (app->context.config.with_global_page_api) {
    // The framework's world first, so that its half is there when the page's half asks.
    add_script(w->content, app->channel_script, kIpcWorld);
    add_script(w->content, global_page_api_script());
    for (auto& extra : app->context.page_api_scripts) {
      if (extra == global_page_api_script()) continue;  // already in
      add_script(w->content, extra);
    }
  }
  // Added last: scripts run in the order they were added, so these find the page API already in
  // place.
  for (auto& s : o.initialization_scripts) add_script(w->content, s);

  // Both properties can be set only while the webview is being constructed, and the scripts are
  // already in the manager by the time the first page loads.
  w->webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->web_context,
                                            "user-content-manager", w->content, nullptr));
  g_object_unref(w->content);  // the webview holds it
  attach_ipc(w);
  // Connects to a signal of w->webview, so it has to come after the webview is made.
  attach_web_process_recovery(w);

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_title(win, o.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(std::lround(o.width)),
                              static_cast<int>(std::lround(o.height)));
  if (o.min_inner_size) {
    GdkGeometry g{};
    g.min_width = static_cast<int>(std::lround(o.min_inner_size->first));
    g.min_height = static_cast<int>(std::lround(o.min_inner_size->second));
    // Kept for set_inner_size, which has to work out the size that GTK will really give.
    w->min_width = g.min_width;
    w->min_height = g.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  set_icon(win, app->context.default_window_icon);
  // The container takes over the webview's floating reference. w->webview is from then on a
  // borrowed pointer, which on_destroy clears.
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->webview));
  gtk_widget_show(GTK_WIDGET(w->webview));

  // Every connection owns its own reference to the window core, dropped with the connection,
  // so no handler can see a freed record however long WebKit keeps the objects alive.
  auto connect = [&w](gpointer object, const char* signal, GCallback cb, GConnectFlags flags) {
    g_signal_connect_data(
        object, signal, cb, new SignalData{w},
        [](gpointer d, GClosure*) { delete static_cast<SignalData*>(d); }, flags);
  };
  // G_CONNECT_AFTER runs on_destroy behind the ordinary "destroy" handlers, which still find the
  // window's pointers set.
  connect(w->window, "destroy", G_CALLBACK(on_destroy), G_CONNECT_AFTER);
  connect(w->window, "focus-in-event", G_CALLBACK(on_focus_in), GConnectFlags{});
  connect(w->window, "focus-out-event", G_CALLBACK(on_focus_out), GConnectFlags{});
  connect(w->window, "configure-event", G_CALLBACK(on_configure), GConnectFlags{});
  connect(w->window, "window-state-event", G_CALLBACK(on_window_state), GConnectFlags{});
  connect(w->window, "delete-event", G_CALLBACK(on_delete), GConnectFlags{});
  connect(w->webview, "load-changed", G_CALLBACK(on_load_changed), GConnectFlags{});
  connect(w->webview, "load-failed", G_CALLBACK(on_load_failed), GConnectFlags{});
  connect(w->webview, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), GConnectFlags{});
  connect(w->webview, "notify::uri", G_CALLBACK(on_uri_changed), GConnectFlags{});
  connect(w->webview, "close", G_CALLBACK(on_webview_close), GConnectFlags{});

  {
    std::lock_guard lock(app->mu);
    // The map keeps the window alive, even when the caller drops its handle, until on_destroy
    // erases it.
    app->windows.emplace(w->label, w);
  }
  return w;
}

void open_window(WindowCore& w, const WindowOptions& o, const WebviewUrl& url) {
  const std::string address = url.kind == WebviewUrl::Kind::App ? local_url(url.value) : url.value;
  GtkWindow* win = GTK_WINDOW(w.window);
  // The state and the focus hint are set before the window is shown, so that it first appears with
  // them.
  if (o.maximized) gtk_window_maximize(win);
  if (!o.focused) gtk_window_set_focus_on_map(win, FALSE);
  if (o.visible) {
    gtk_widget_show(w.window);
    if (o.focused) gtk_window_present(win);
  } else {
    // Gives a hidden window its GdkWindow without showing it, so centre_now can already find its
    // monitor and frame.
    gtk_widget_realize(w.window);
  }
  load_address(w, address);
}

Result<Window> create_window(const std::shared_ptr<AppCore>& app, WindowOptions o) {
  auto w = make_window(app, o);
  if (!w) return std::unexpected(std::move(w.error()));
  open_window(**w, o, o.url);
  return Window(std::move(*w));
}

void destroy_all_windows(const std::shared_ptr<AppCore>& app) {
  std::vector<std::shared_ptr<WindowCore>> windows;
  {
    std::lock_guard lock(app->mu);
    // The windows are copied out first: gtk_widget_destroy runs on_destroy at once, which locks
    // app->mu again and erases from the map. Destroying them in this loop would deadlock on the
    // mutex.
    for (auto& [label, w] : app->windows) windows.push_back(w);
  }
  // Tested again for each window, as a listener of one window's destruction may have closed
  // another.
  for (auto& w : windows)
    if (!w->closed && w->window) gtk_widget_destroy(w->window);
}

WebErrorStatus tls_error_status(GTlsCertificateFlags flags) {
  // Several flags can be set together and the first match wins: a certificate that is both expired
  // and for the wrong name is reported as the wrong name. Flags without a test of their own, such
  // as an unknown issuer, end up as CertificateIsInvalid.
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY)
    return WebErrorStatus::CertificateCommonNameIsIncorrect;
  if (flags & G_TLS_CERTIFICATE_EXPIRED) return WebErrorStatus::CertificateExpired;
  if (flags & G_TLS_CERTIFICATE_REVOKED) return WebErrorStatus::CertificateRevoked;
  return WebErrorStatus::CertificateIsInvalid;
}

// Error codes have a meaning only within their domain, so the domain is compared before the code.
WebErrorStatus web_error_status(const GError* error) {
  if (!error) return WebErrorStatus::Unknown;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return WebErrorStatus::OperationCancelled;
    return WebErrorStatus::Unknown;
  }
  // The load was stopped by a policy decision and not by a fault of the network, so it counts as
  // cancelled.
  if (error->domain == WEBKIT_POLICY_ERROR &&
      error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
    return WebErrorStatus::OperationCancelled;
  if (error->domain == G_RESOLVER_ERROR) return WebErrorStatus::HostNameNotResolved;
  if (error->domain == G_TLS_ERROR) return WebErrorStatus::CertificateIsInvalid;
  if (error->domain == SOUP_SESSION_ERROR) {
    switch (error->code) {
      case SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS:
      case SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION:
      case SOUP_SESSION_ERROR_REDIRECT_BAD_URI:
        return WebErrorStatus::RedirectFailed;
      case SOUP_SESSION_ERROR_PARSING:
      case SOUP_SESSION_ERROR_ENCODING:
      case SOUP_SESSION_ERROR_MESSAGE_ALREADY_IN_QUEUE:
      case SOUP_SESSION_ERROR_TOO_MANY_RESTARTS:
        return WebErrorStatus::ErrorHttpInvalidServerResponse;
      default:
        return WebErrorStatus::Unknown;
    }
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return WebErrorStatus::ServerUnreachable;
      case G_IO_ERROR_TIMED_OUT:
        return WebErrorStatus::Timeout;
      case G_IO_ERROR_CONNECTION_CLOSED:  // GLib's form of a reset (and a broken pipe)
        return WebErrorStatus::ConnectionReset;
      case G_IO_ERROR_PARTIAL_INPUT:  // the server hung up before its answer was complete
      case G_IO_ERROR_NOT_CONNECTED:
        return WebErrorStatus::Disconnected;
      case G_IO_ERROR_CANCELLED:
        return WebErrorStatus::OperationCancelled;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return WebErrorStatus::HostNameNotResolved;
      default:
        // An I/O error not listed counts as a failed connection, unlike one from libsoup, which
        // stays Unknown.
        return WebErrorStatus::CannotConnect;
    }
  }
  return WebErrorStatus::Unknown;
}

}  // namespace detail

using detail::centre_now;
using detail::on_window;
using detail::on_window_void;
using detail::to_status;
using detail::WindowCore;

const std::string& Window::label() const {
  // A static string, so that the reference returned for a handle without a window stays valid.
  static const std::string none;
  return core_ ? core_->label : none;
}
// One webview per window, under the window's label.
const std::string& Window::webview_label() const { return label(); }

Status Window::show() {
  return on_window_void(core_, [](WindowCore& w) { gtk_widget_show(w.window); });
}
// Hiding does not destroy the window: it stays in the application's map and keeps the loop from
// ending.
Status Window::hide() {
  return on_window_void(core_, [](WindowCore& w) { gtk_widget_hide(w.window); });
}
Status Window::focus() {
  return on_window_void(core_, [](WindowCore& w) {
    gtk_window_present_with_time(GTK_WINDOW(w.window), GDK_CURRENT_TIME);
  });
}
// Success means that the close was asked for. Listeners get CloseRequested, and then Destroyed
// once on_destroy has run.
Status Window::close() {
  return on_window_void(core_, [](WindowCore& w) { gtk_window_close(GTK_WINDOW(w.window)); });
}
Status Window::maximize() {
  return on_window_void(core_, [](WindowCore& w) { gtk_window_maximize(GTK_WINDOW(w.window)); });
}
Status Window::unmaximize() {
  return on_window_void(core_, [](WindowCore& w) { gtk_window_unmaximize(GTK_WINDOW(w.window)); });
}
// This is a request to the window manager; is_fullscreen changes when on_window_state hears of the
// new state, which may be after this returns.
Status Window::set_fullscreen(bool on) {
  return on_window_void(core_, [on](WindowCore& w) {
    if (on)
      gtk_window_fullscreen(GTK_WINDOW(w.window));
    else
      gtk_window_unfullscreen(GTK_WINDOW(w.window));
  });
}
Status Window::set_decorations(bool on) {
  return on_window_void(
      core_, [on](WindowCore& w) { gtk_window_set_decorated(GTK_WINDOW(w.window), on); });
}
Status Window::set_inner_size(double width, double height) {
  // Written as a negated range so that NaN, for which each comparison is false, is refused as
  // well. The upper bound keeps the rounded values within int.
  if (!(width >= 1 && height >= 1 && width <= 1e6 && height <= 1e6))
    return std::unexpected(std::string("invalid window size"));
  return on_window_void(core_, [=](WindowCore& w) {
    // With a minimum of 400x300, a request for 200x500 is expected to end as 400x500.
    int wanted_w = static_cast<int>(std::lround(width)),
        wanted_h = static_cast<int>(std::lround(height));
    // What the window will end up with: the minimum size wins over a smaller request.
    std::pair<int, int> expected{std::max(wanted_w, w.min_width), std::max(wanted_h, w.min_height)};
    int now_w = 0, now_h = 0;
    gtk_window_get_size(GTK_WINDOW(w.window), &now_w, &now_h);
    bool maximized_or_full = gtk_window_is_maximized(GTK_WINDOW(w.window)) || w.fullscreen;
    // Asking for the size the window already has brings no size change for on_configure to see, so
    // no request is left waiting. A maximized or full-screen window is the exception, since it may
    // not take the size until it leaves that state.
    if (expected != std::pair{now_w, now_h} || maximized_or_full)
      w.size_request = expected;
    else
      w.size_request.reset();
    gtk_window_resize(GTK_WINDOW(w.window), wanted_w, wanted_h);
  });
}
Status Window::center() {
  return to_status(on_window<std::monostate>(core_, [](WindowCore& w) -> Result<std::monostate> {
    // GTK resizes asynchronously, so centring right after set_inner_size would use the old size.
    // An unmapped window is centred straight away.
    if (w.size_request && gtk_widget_get_mapped(w.window)) {
      // Centre once the asked-for size is in place; should the window manager never report
      // it, centre with what there is shortly after.
      w.centre_pending = true;
      // on_configure and this timer both test centre_pending and clear it, so whichever comes
      // first centres and the other does nothing.
      g_timeout_add(
          500,
          [](gpointer data) -> gboolean {
            // Held weakly, so that a waiting timer does not keep a closed window's record alive.
            auto* weak = static_cast<std::weak_ptr<WindowCore>*>(data);
            if (auto core = weak->lock(); core && !core->closed && core->centre_pending) {
              core->centre_pending = false;
              core->size_request.reset();
              // As above: a failed late centring is dropped.
              (void)centre_now(*core);
            }
            // Freed here whether or not the window still exists; the source is removed after this
            // one run.
            delete weak;
            return G_SOURCE_REMOVE;
          },
          new std::weak_ptr<WindowCore>(w.weak_from_this()));
      return std::monostate{};
    }
    auto st = centre_now(w);
    if (!st) return std::unexpected(st.error());
    return std::monostate{};
  }));
}
Status Window::set_title(const std::string& title) {
  return on_window_void(
      core_, [&](WindowCore& w) { gtk_window_set_title(GTK_WINDOW(w.window), title.c_str()); });
}

Result<bool> Window::is_visible() const {
  return on_window<bool>(core_, [](WindowCore& w) -> Result<bool> {
    return gtk_widget_get_visible(w.window) != FALSE;
  });
}
Result<bool> Window::is_maximized() const {
  return on_window<bool>(core_, [](WindowCore& w) -> Result<bool> {
    return gtk_window_is_maximized(GTK_WINDOW(w.window)) != FALSE;
  });
}
Result<bool> Window::is_fullscreen() const {
  return on_window<bool>(core_, [](WindowCore& w) -> Result<bool> { return w.fullscreen; });
}
Result<bool> Window::is_decorated() const {
  return on_window<bool>(core_, [](WindowCore& w) -> Result<bool> {
    return gtk_window_get_decorated(GTK_WINDOW(w.window)) != FALSE;
  });
}
Result<bool> Window::is_focused() const {
  return on_window<bool>(core_, [](WindowCore& w) -> Result<bool> {
    return gtk_window_is_active(GTK_WINDOW(w.window)) != FALSE;
  });
}
Result<std::string> Window::title() const {
  return on_window<std::string>(core_, [](WindowCore& w) -> Result<std::string> {
    const char* t = gtk_window_get_title(GTK_WINDOW(w.window));
    // Copied because GTK owns the text and may free it when the title changes; a window without a
    // title gives an empty string.
    return std::string(t ? t : "");
  });
}

Result<std::string> Window::current_url() const {
  return on_window<std::string>(core_, [](WindowCore& w) -> Result<std::string> {
    // The committed address is used and not the webview's own URI, which already names the next
    // page while its load is still pending.
    if (w.committed_url.empty())
      return std::unexpected(std::string("the webview has no committed page yet"));
    return w.committed_url;
  });
}
Status Window::navigate(const url::Url& url) {
  std::string href = url.href();
  return on_window_void(core_, [&](WindowCore& w) {
    // The URI changes before the load reports its start. A move to a fragment of the same
    // document starts no load at all: that one is a same-document navigation.
    auto base = [](const std::string& u) { return u.substr(0, u.find('#')); };
    // From "page#a", going to "page#b" counts as the same document. An address without '#' is
    // loaded in full, even when it equals the current one.
    bool same_document = href.find('#') != std::string::npos && !w.committed_url.empty() &&
                         base(href) == base(w.committed_url);
    if (same_document) {
      // This goes past load() on purpose: load() would set load_pending, no start or commit would
      // follow to clear it, and on_uri_changed would then ignore the new fragment.
      webkit_web_view_load_uri(w.webview, href.c_str());
      return;
    }
    load_address(w, href);
  });
}
Status Window::clear_all_browsing_data() {
  // Off the main thread the caller waits until WebKit has cleared, so that a navigation it
  // asks for next finds no old cookies; on the main thread that wait is impossible, and the
  // clearing, asked for first, runs ahead of any later load.
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared between the caller and WebKit's callback, because the caller may give up after the
  // timeout while the callback is still to come.
  auto done = std::make_shared<Done>();
  auto st = on_window_void(core_, [done](WindowCore& w) {
    auto* manager = webkit_web_view_get_website_data_manager(w.webview);
    // A time span of 0 clears the data whatever its age.
    webkit_website_data_manager_clear(
        manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* d = static_cast<std::shared_ptr<Done>*>(data);
          webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                   nullptr);
          {
            std::lock_guard lock((*d)->mu);
            (*d)->done = true;
          }
          (*d)->cv.notify_all();
          // Deletes the callback's own shared_ptr; the state itself goes with its last holder.
          delete d;
        },
        new std::shared_ptr<Done>(done));
  });
  // The callback is delivered by the main loop, so waiting for it on the main thread would block
  // the loop that has to run it.
  if (!st || main_thread::is_current()) return st;
  std::unique_lock lock(done->mu);
  // The condition is tested before waiting, so a clearing that finished before this point is not
  // missed.
  if (!done->cv.wait_for(lock, std::chrono::seconds(10), [&] { return done->done; }))
    return std::unexpected(std::string("clearing the browsing data did not finish"));
  return {};
}
Status Window::eval(const std::string& script) {
  return on_window_void(core_, [&](WindowCore& w) {
    // No callback is given, so the script's result and its errors do not come back; success means
    // that the script was handed to the webview.
    webkit_web_view_evaluate_javascript(w.webview, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

// The list is changed on the main thread, where the events are also sent, so it needs no lock.
Status Window::on_window_event(std::function<void(const WindowEvent&)> listener) {
  if (!listener) return std::unexpected(std::string("no listener given"));
  return on_window_void(core_,
                        [&](WindowCore& w) { w.event_listeners.push_back(std::move(listener)); });
}
// The caller waits while fn runs on the main thread, so a slow fn holds up the whole interface.
// The reference belongs to the window and must not be kept beyond it.
Status Window::with_native_webview(std::function<void(NativeWebview&)> fn) {
  if (!fn) return std::unexpected(std::string("no function given"));
  return on_window_void(core_, [&](WindowCore& w) { fn(*w.native); });
}

}  // namespace fw
