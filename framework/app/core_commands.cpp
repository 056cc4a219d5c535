// The framework's own command sets ("plugin:SET|CMD"): application identity, events, paths,
// and the window and webview state queries. Sets without meaning on this system (image,
// menu, tray, resources) answer that they are not supported.
#include <cstdlib>
#include <filesystem>

#include "app/internal.h"
#include "platform/platform.h"

namespace fw::detail {
namespace {

using Body = Result<Json> (*)(Invoke&);
namespace fs = std::filesystem;

std::string unsupported(const std::string& cmd) {
  return "Command " + cmd + " is not supported on this system";
}

// Without a label the command acts on the calling window; with one it can reach another window of
// the application. The lookup holds the application's mutex, and the returned shared pointer keeps
// the core alive after the lock is gone.
Result<std::shared_ptr<WindowCore>> target_window(Invoke& inv) {
  auto label = inv.args().optional_string("label");
  if (!label) return std::unexpected(label.error());
  if (!*label) return inv.window.core();
  std::lock_guard lock(inv.app->mu);
  auto it = inv.app->windows.find(**label);
  if (it == inv.app->windows.end()) return std::unexpected("window not found: " + **label);
  return it->second;
}

// Common entry for commands that act on a window: it resolves the target and refuses a closed one,
// so `f` may use w.window without a null test. `f` runs at once on the calling thread and without
// the application's mutex; as it calls GTK directly, that must be the main thread.
template <class F>
Result<Json> with_target(Invoke& inv, F f) {
  auto w = target_window(inv);
  if (!w) return std::unexpected(w.error());
  if ((*w)->closed || !(*w)->window) return std::unexpected(std::string("the window is closed"));
  return f(**w);
}

// A widget has no GdkWindow until it is realized. The empty flag set returned then makes the
// minimized and always-on-top queries answer false instead of failing.
GdkWindowState gdk_state(WindowCore& w) {
  GdkWindow* g = gtk_widget_get_window(w.window);
  return g ? gdk_window_get_state(g) : GdkWindowState{};
}

// GDK gives geometry in logical pixels, while pages get physical ones, hence the factor on each
// position and size: a 1280x720 monitor at scale 2 is reported as 2560x1440. A null monitor
// becomes JSON null, so callers can pass on what GDK returned.
Json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  // The model can be null and must be tested first, since building a JSON string from a null
  // pointer is undefined.
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", {{"width", geo.width * scale}, {"height", geo.height * scale}}},
              {"position", {{"x", geo.x * scale}, {"y", geo.y * scale}}},
              {"workArea",
               {{"position", {{"x", work.x * scale}, {"y", work.y * scale}}},
                {"size", {{"width", work.width * scale}, {"height", work.height * scale}}}}},
              {"scaleFactor", scale}};
}

// Accepts ASCII letters, digits and the four marks tested below, so "a/b:c" passes and "a b" or
// "a.b" is refused. The check sees the name as the page gave it, before add_listener or
// drop_listener puts a prefix in front.
Result<std::string> required_event(Invoke& inv) {
  auto name = inv.args().required_string("event");
  if (!name) return name;
  if (name->empty()) return std::unexpected(std::string("invalid event name: empty"));
  for (char c : *name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return std::unexpected("invalid event name: " + *name);
  }
  return name;
}

// A raw body, a missing key, a value that is no array and an element that is no string all give
// the same error. An empty array is accepted, so callers must cope with an empty list.
Result<std::vector<std::string>> string_list(Invoke& inv, const char* key) {
  // The body is const, and operator[] on a const Json is undefined for a missing key, so
  // contains() has to be asked first.
  const Json& body = inv.body.json();
  if (inv.body.is_raw() || !body.is_object() || !body.contains(key) || !body[key].is_array())
    return std::unexpected(inv.args().invalid(key, "expected an array of strings"));
  std::vector<std::string> out;
  for (auto& v : body[key]) {
    if (!v.is_string())
      return std::unexpected(inv.args().invalid(key, "expected an array of strings"));
    out.push_back(v.get<std::string>());
  }
  return out;
}

Result<std::string> path_arg(Invoke& inv) { return inv.args().required_string("path"); }

// ---- app -----------------------------------------------------------------------------------
Result<Json> app_name(Invoke& inv) { return Json(inv.app->context.config.product_name); }
Result<Json> app_version(Invoke& inv) { return Json(inv.app->context.config.version); }
Result<Json> app_identifier(Invoke& inv) { return Json(inv.app->context.config.identifier); }
Result<Json> app_framework_version(Invoke&) { return Json(kFrameworkVersion); }
// The program runs unpackaged here: there is no bundle type to report.
Result<Json> app_bundle_type(Invoke&) { return Json(nullptr); }
Result<Json> app_supports_multiple_windows(Invoke&) { return Json(true); }

// ---- event ---------------------------------------------------------------------------------
Result<std::uint64_t> required_id(Invoke& inv, const char* key) {
  // Two failures are kept apart: a value that cannot be read passes on the reader's own error, and
  // an absent one gets the "missing required key" text.
  auto id = inv.args().optional_u64(key);
  if (!id) return std::unexpected(id.error());
  if (!*id)
    return std::unexpected(inv.args().invalid(key, "missing required key " + std::string(key)));
  return **id;
}

// The number the page gives as "handler" is also the listener's id: it is stored, answered, and
// expected back as "eventId" by drop_listener. The prefix keeps the two listen commands apart in
// one list: "ready" is stored as "ready" by the event set and as "app:ready" by the app set.
Result<Json> add_listener(Invoke& inv, const std::string& prefix) {
  auto name = required_event(inv);
  if (!name) return std::unexpected(name.error());
  auto handler = required_id(inv, "handler");
  if (!handler) return std::unexpected(handler.error());
  // The calling document's own: events reach it and no other, and end with it, or once it is
  // judged by other origins than now.
  auto& doc = inv.window.core()->documents[inv.caller.document];
  // Both lists are emptied before the new judgement is stored, so nothing gathered under the
  // earlier origins is left beside the listener added below.
  if (auto judged = judged_as(inv.caller); doc.judged_as != judged) {
    doc.listeners.clear();
    doc.held.clear();
    doc.judged_as = std::move(judged);
  }
  // Duplicates are not looked for: the same name and handler registered twice give two entries,
  // and one drop_listener call removes both.
  doc.listeners.push_back({prefix + *name, *handler});
  return Json(*handler);
}

// Name and id must both match. A pair that matches nothing still answers null, so a page can
// unlisten twice without an error.
Result<Json> drop_listener(Invoke& inv, const std::string& prefix) {
  auto name = required_event(inv);
  if (!name) return std::unexpected(name.error());
  auto id = required_id(inv, "eventId");
  if (!id) return std::unexpected(id.error());
  auto& w = *inv.window.core();
  // Uses find, not operator[] as add_listener does, so that unlistening does not create an entry
  // for a document that never listened.
  auto doc = w.documents.find(inv.caller.document);
  if (doc == w.documents.end()) return Json(nullptr);
  std::erase_if(doc->second.listeners,
                [&](const Listener& l) { return l.event == prefix + *name && l.id == *id; });
  // With no listener left the whole entry is given up. This comes last because the iterator `doc`
  // may no longer be valid afterwards.
  if (doc->second.listeners.empty()) forget_document(w, inv.caller.document);
  return Json(nullptr);
}

Result<Json> event_listen(Invoke& inv) { return add_listener(inv, ""); }
Result<Json> event_unlisten(Invoke& inv) { return drop_listener(inv, ""); }
Result<Json> app_register_listener(Invoke& inv) { return add_listener(inv, "app:"); }
Result<Json> app_remove_listener(Invoke& inv) { return drop_listener(inv, "app:"); }

// A missing payload, a raw body and a body that is no object all become JSON null, so an event can
// be emitted without a payload.
Json payload_of(Invoke& inv) {
  const Json& b = inv.body.json();
  if (!inv.body.is_raw() && b.is_object() && b.contains("payload")) return b["payload"];
  return nullptr;
}

Result<Json> event_emit(Invoke& inv) {
  auto name = required_event(inv);
  if (!name) return std::unexpected(name.error());
  if (auto st = AppHandle(inv.app).emit(*name, payload_of(inv)); !st)
    return std::unexpected(st.error());
  return Json(nullptr);
}

// The target is a label given as "main" or as {"label": "main"}. Any other shape leaves the label
// empty and gets the same error as a missing target.
Result<Json> event_emit_to(Invoke& inv) {
  auto name = required_event(inv);
  if (!name) return std::unexpected(name.error());
  const Json& b = inv.body.json();
  std::string label;
  if (!inv.body.is_raw() && b.is_object() && b.contains("target")) {
    const Json& t = b["target"];
    if (t.is_string())
      label = t.get<std::string>();
    else if (t.is_object() && t.contains("label") && t["label"].is_string())
      label = t["label"].get<std::string>();
  }
  if (label.empty())
    return std::unexpected(inv.args().invalid("target", "expected a window label"));
  std::shared_ptr<WindowCore> w;
  {
    // The lock covers the lookup alone. Delivery runs after its release, and the copied shared
    // pointer keeps the core alive until then.
    std::lock_guard lock(inv.app->mu);
    auto it = inv.app->windows.find(label);
    if (it != inv.app->windows.end()) w = it->second;
  }
  // An unknown or closed target is no error: nothing is delivered and the page still gets null.
  if (w && !w->closed) deliver_event(*w, *name, payload_of(inv));
  return Json(nullptr);
}

// ---- path ----------------------------------------------------------------------------------
Result<Json> path_basename(Invoke& inv) {
  auto p = path_arg(inv);
  if (!p) return std::unexpected(p.error());
  auto ext = inv.args().optional_string("ext");
  if (!ext) return std::unexpected(ext.error());
  std::string name = fs::path(*p).lexically_normal().filename().string();
  // A trailing slash survives normalization and leaves the file name empty, so "/a/b/" is read
  // again as "/a/b" and gives "b". For "/" the name stays empty.
  if (name.empty()) name = fs::path(*p).lexically_normal().parent_path().filename().string();
  // The extension is cut as a plain suffix, dot included: "a.txt" with ".txt" gives "a", with
  // "txt" it gives "a.". The size test keeps a name that is nothing but the suffix, so ".txt" with
  // ".txt" stays whole.
  if (*ext && name.ends_with(**ext) && name.size() > (*ext)->size())
    name.resize(name.size() - (*ext)->size());
  return Json(name);
}
Result<Json> path_dirname(Invoke& inv) {
  auto p = path_arg(inv);
  if (!p) return std::unexpected(p.error());
  fs::path path(*p);
  // Drops a trailing slash first, or "/a/b/" would give "/a/b" instead of "/a". The root is its
  // own parent and stays "/".
  if (path.has_filename() == false && path.has_parent_path()) path = path.parent_path();
  auto parent = path.parent_path().string();
  return Json(parent.empty() ? std::string(".") : parent);
}
Result<Json> path_extname(Invoke& inv) {
  auto p = path_arg(inv);
  if (!p) return std::unexpected(p.error());
  // The standard library's rule applies: "a.tar.gz" has the extension ".gz", a name such as
  // ".profile" has none and is an error, and "a." has just the dot, which gives an empty string.
  auto ext = fs::path(*p).extension().string();
  if (ext.empty()) return std::unexpected("the path " + *p + " has no extension");
  return Json(ext.substr(1));
}
Result<Json> path_is_absolute(Invoke& inv) {
  auto p = path_arg(inv);
  if (!p) return std::unexpected(p.error());
  return Json(fs::path(*p).is_absolute());
}
Result<Json> path_join(Invoke& inv) {
  auto parts = string_list(inv, "paths");
  if (!parts) return std::unexpected(parts.error());
  fs::path out;
  for (auto& s : *parts) out /= fs::path(s);  // an absolute part starts over
  // The text is empty when there were no parts or all were empty, and "." is answered then. "a"
  // with ".." normalizes to "." by itself.
  auto text = out.lexically_normal().string();
  return Json(text.empty() ? std::string(".") : text);
}
// Works on the text alone: "a/../b" becomes "b" whether or not "a" exists, and symbolic links are
// not followed.
Result<Json> path_normalize(Invoke& inv) {
  auto p = path_arg(inv);
  if (!p) return std::unexpected(p.error());
  auto text = fs::path(*p).lexically_normal().string();
  return Json(text.empty() ? std::string(".") : text);
}
Result<Json> path_resolve(Invoke& inv) {
  auto parts = string_list(inv, "paths");
  if (!parts) return std::unexpected(parts.error());
  std::error_code ec;
  // This overload reports failure through `ec` and returns an empty path instead of throwing, so
  // the parts are then joined without a base.
  fs::path out = fs::current_path(ec);
  for (auto& s : *parts) out /= s;  // an absolute part starts over
  return Json(out.lexically_normal().string());
}

// A variable that is set but empty counts as unset, so an empty XDG_CONFIG_HOME still gives the
// default below the home directory.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

Result<Json> path_resolve_directory(Invoke& inv) {
  auto dir = inv.args().required_string("directory");
  if (!dir) return std::unexpected(dir.error());
  auto sub = inv.args().optional_string("path");
  if (!sub) return std::unexpected(sub.error());
  std::string home = env_or("HOME", "");
  std::string id = inv.app->context.config.identifier;
  std::string config = env_or("XDG_CONFIG_HOME", home + "/.config");
  std::string data = env_or("XDG_DATA_HOME", home + "/.local/share");
  std::string cache = env_or("XDG_CACHE_HOME", home + "/.cache");
  struct Row {
    const char* name;
    std::string path;
  };
  // Built anew on each call, as it depends on the environment at that moment. Data and LocalData
  // are the same place here. With HOME=/h, no XDG variables and the identifier "x.y", AppLog is
  // "/h/.local/share/x.y/logs".
  const Row rows[] = {
      {"Home", home},
      {"Config", config},
      {"Data", data},
      {"LocalData", data},
      {"Cache", cache},
      {"Temp", platform::temp_dir().string()},
      {"Runtime", env_or("XDG_RUNTIME_DIR", "")},
      {"AppConfig", config + "/" + id},
      {"AppData", data + "/" + id},
      {"AppLocalData", data + "/" + id},
      {"AppCache", cache + "/" + id},
      {"AppLog", data + "/" + id + "/logs"},
  };
  for (auto& r : rows) {
    if (*dir != r.name) continue;
    // Refuses a relative path from the environment and an empty one, such as Runtime when its
    // variable is unset. The empty test must come first, as front() needs a character.
    if (r.path.empty() || r.path.front() != '/')
      return std::unexpected("the directory " + *dir + " is unknown on this system");
    fs::path out(r.path);
    if (*sub && !(*sub)->empty()) out /= **sub;
    return Json(out.lexically_normal().string());
  }
  return std::unexpected("unknown directory: " + *dir);
}

// ---- window --------------------------------------------------------------------------------
Result<Json> window_get_all_windows(Invoke& inv) {
  Json out = Json::array();
  std::lock_guard lock(inv.app->mu);
  for (auto& [label, w] : inv.app->windows) out.push_back(label);
  return out;
}

// Makes a query that evaluates `expr` with `w` and `win` in scope, after with_target has checked
// the window. The cast to void quiets the unused-variable warning for expressions that need `w`
// alone.
#define FW_WINDOW_QUERY(fname, expr)                             \
  Result<Json> fname(Invoke& inv) {                              \
    return with_target(inv, [&](WindowCore& w) -> Result<Json> { \
      GtkWindow* win = GTK_WINDOW(w.window);                     \
      (void)win;                                                 \
      return Json(expr);                                         \
    });                                                          \
  }

// Where GTK returns a gboolean, the comparison with FALSE matters: gboolean is an int, so without
// it the page would get 0 or 1 instead of false or true. Maximizable reads the resizable flag, the
// same one that internal_toggle_maximize obeys.
FW_WINDOW_QUERY(window_scale_factor, gtk_widget_get_scale_factor(w.window))
FW_WINDOW_QUERY(window_is_fullscreen, w.fullscreen)
FW_WINDOW_QUERY(window_is_minimized, (gdk_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0)
FW_WINDOW_QUERY(window_is_maximized, gtk_window_is_maximized(win) != FALSE)
FW_WINDOW_QUERY(window_is_focused, gtk_window_is_active(win) != FALSE)
FW_WINDOW_QUERY(window_is_decorated, gtk_window_get_decorated(win) != FALSE)
FW_WINDOW_QUERY(window_is_resizable, gtk_window_get_resizable(win) != FALSE)
FW_WINDOW_QUERY(window_is_maximizable, gtk_window_get_resizable(win) != FALSE)
FW_WINDOW_QUERY(window_is_minimizable, true)
FW_WINDOW_QUERY(window_is_closable, gtk_window_get_deletable(win) != FALSE)
FW_WINDOW_QUERY(window_is_visible, gtk_widget_get_visible(w.window) != FALSE)
FW_WINDOW_QUERY(window_is_enabled, gtk_widget_is_sensitive(w.window) != FALSE)
FW_WINDOW_QUERY(window_is_always_on_top, (gdk_state(w) & GDK_WINDOW_STATE_ABOVE) != 0)
FW_WINDOW_QUERY(window_title,
                std::string(gtk_window_get_title(win) ? gtk_window_get_title(win) : ""))
#undef FW_WINDOW_QUERY

Result<Json> window_inner_size(Invoke& inv) {
  return with_target(inv, [](WindowCore& w) -> Result<Json> {
    int width = 0, height = 0, scale = gtk_widget_get_scale_factor(w.window);
    // GTK answers in logical pixels, without the frame the window manager adds; a window of
    // 800x600 at scale 2 gives 1600x1200.
    gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
    return Json{{"width", width * scale}, {"height", height * scale}};
  });
}

// Shared by the outer size and outer position queries. The extents include the window manager's
// frame, and they can be asked only of a realized window, hence the error before that.
Result<Json> frame_of(WindowCore& w, bool position) {
  GdkWindow* g = gtk_widget_get_window(w.window);
  if (!g) return std::unexpected(std::string("the window is not shown"));
  int scale = gtk_widget_get_scale_factor(w.window);
  GdkRectangle frame;
  gdk_window_get_frame_extents(g, &frame);
  if (position) return Json{{"x", frame.x * scale}, {"y", frame.y * scale}};
  return Json{{"width", frame.width * scale}, {"height", frame.height * scale}};
}

Result<Json> window_outer_size(Invoke& inv) {
  return with_target(inv, [](WindowCore& w) { return frame_of(w, false); });
}
Result<Json> window_outer_position(Invoke& inv) {
  return with_target(inv, [](WindowCore& w) { return frame_of(w, true); });
}
Result<Json> window_inner_position(Invoke& inv) {
  return with_target(inv, [](WindowCore& w) -> Result<Json> {
    GdkWindow* g = gtk_widget_get_window(w.window);
    if (!g) return std::unexpected(std::string("the window is not shown"));
    int x = 0, y = 0, scale = gtk_widget_get_scale_factor(w.window);
    // Gives the corner of the window's own area on the screen, whereas frame_of gives the corner
    // of the frame around it.
    gdk_window_get_origin(g, &x, &y);
    return Json{{"x", x * scale}, {"y", y * scale}};
  });
}

Result<Json> window_current_monitor(Invoke& inv) {
  return with_target(inv, [](WindowCore& w) -> Result<Json> {
    GdkWindow* g = gtk_widget_get_window(w.window);
    // Not yet being realized means no monitor here, answered as null, while the position queries
    // treat the same state as an error.
    if (!g) return Json(nullptr);
    return monitor_json(gdk_display_get_monitor_at_window(gtk_widget_get_display(w.window), g));
  });
}
Result<Json> window_primary_monitor(Invoke&) {
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  // A display need not name a primary monitor, so the first one stands in. With no monitors at
  // all, `m` stays null and the answer is null.
  if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  return monitor_json(m);
}
Result<Json> window_available_monitors(Invoke&) {
  GdkDisplay* d = gdk_display_get_default();
  Json out = Json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
    out.push_back(monitor_json(gdk_display_get_monitor(d, i)));
  return out;
}
Result<Json> window_monitor_from_point(Invoke& inv) {
  auto x = inv.args().optional_f64("x");
  if (!x) return std::unexpected(x.error());
  auto y = inv.args().optional_f64("y");
  if (!y) return std::unexpected(y.error());
  if (!*x || !*y) return std::unexpected(inv.args().invalid("x", "x and y are required"));
  GdkDisplay* d = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(d, i);
    GdkRectangle geo;
    gdk_monitor_get_geometry(m, &geo);
    int s = gdk_monitor_get_scale_factor(m);
    // The point is in physical pixels, so the geometry is scaled before comparing. The right and
    // bottom edges are excluded: a monitor at x 0, 960 wide at scale 2, covers 0 to 1919, and 1920
    // falls to its neighbour. Where monitors overlap, the first match wins.
    if (**x >= geo.x * s && **x < (geo.x + geo.width) * s && **y >= geo.y * s &&
        **y < (geo.y + geo.height) * s)
      return monitor_json(m);
  }
  return Json(nullptr);
}
Result<Json> window_cursor_position(Invoke&) {
  GdkDisplay* d = gdk_display_get_default();
  GdkSeat* seat = gdk_display_get_default_seat(d);
  // Both the seat and its pointer can be missing, and the position call needs a real device.
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::unexpected(std::string("no pointer device"));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return Json{{"x", x}, {"y", y}};
}
Result<Json> window_theme(Invoke&) {
  // Must be a gboolean, not a bool: g_object_get writes an int through the pointer. The closing
  // nullptr ends its argument list.
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return Json(dark ? "dark" : "light");
}
Result<Json> window_internal_toggle_maximize(Invoke& inv) {
  return with_target(inv, [](WindowCore& w) -> Result<Json> {
    GtkWindow* win = GTK_WINDOW(w.window);
    // A window of fixed size is left as it is and the page still gets null, not an error.
    if (!gtk_window_get_resizable(win)) return Json(nullptr);
    if (gtk_window_is_maximized(win))
      gtk_window_unmaximize(win);
    else
      gtk_window_maximize(win);
    return Json(nullptr);
  });
}

// ---- webview -------------------------------------------------------------------------------
Result<Json> webview_get_all_webviews(Invoke& inv) {
  // A window holds a single webview under the window's own label, so the label appears twice in
  // each entry.
  Json out = Json::array();
  std::lock_guard lock(inv.app->mu);
  for (auto& [label, w] : inv.app->windows)
    out.push_back(Json{{"label", label}, {"windowLabel", label}});
  return out;
}
// The allocation is relative to the containing window, so the position is not a screen position.
// The webview needs a null test of its own because with_target checks just the window.
Result<Json> webview_geometry(Invoke& inv, bool position) {
  return with_target(inv, [position](WindowCore& w) -> Result<Json> {
    if (!w.webview) return std::unexpected(std::string("the webview is closed"));
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(w.webview), &a);
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(w.webview));
    if (position) return Json{{"x", a.x * s}, {"y", a.y * s}};
    return Json{{"width", a.width * s}, {"height", a.height * s}};
  });
}
Result<Json> webview_position(Invoke& inv) { return webview_geometry(inv, true); }
Result<Json> webview_size(Invoke& inv) { return webview_geometry(inv, false); }
Result<Json> webview_internal_toggle_devtools(Invoke& inv) {
  return with_target(inv, [](WindowCore& w) -> Result<Json> {
    if (!w.webview) return std::unexpected(std::string("the webview is closed"));
    WebKitSettings* settings = webkit_web_view_get_settings(w.webview);
    // The inspector needs the developer extras, so they are switched on before it is shown, and
    // closing it does not switch them off again.
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.webview);
    // The view that displays the inspector serves as the sign that it is open: if there is one,
    // the call closes it, else it shows it.
    if (webkit_web_inspector_get_web_view(inspector))
      webkit_web_inspector_close(inspector);
    else
      webkit_web_inspector_show(inspector);
    return Json(nullptr);
  });
}

struct Row {
  std::string_view key;
  Body body;
};

// Searched from the top for an exact, case-sensitive match of the whole "plugin:SET|CMD" name. A
// new command needs a row here to be reachable.
const Row kCommands[] = {
    {"plugin:app|name", app_name},
    {"plugin:app|version", app_version},
    {"plugin:app|identifier", app_identifier},
    {"plugin:app|framework_version", app_framework_version},
    {"plugin:app|bundle_type", app_bundle_type},
    {"plugin:app|supports_multiple_windows", app_supports_multiple_windows},
    {"plugin:app|register_listener", app_register_listener},
    {"plugin:app|remove_listener", app_remove_listener},
    {"plugin:event|listen", event_listen},
    {"plugin:event|unlisten", event_unlisten},
    {"plugin:event|emit", event_emit},
    {"plugin:event|emit_to", event_emit_to},
    {"plugin:path|basename", path_basename},
    {"plugin:path|dirname", path_dirname},
    {"plugin:path|extname", path_extname},
    {"plugin:path|is_absolute", path_is_absolute},
    {"plugin:path|join", path_join},
    {"plugin:path|normalize", path_normalize},
    {"plugin:path|resolve", path_resolve},
    {"plugin:path|resolve_directory", path_resolve_directory},
    {"plugin:window|get_all_windows", window_get_all_windows},
    {"plugin:window|scale_factor", window_scale_factor},
    {"plugin:window|inner_position", window_inner_position},
    {"plugin:window|outer_position", window_outer_position},
    {"plugin:window|inner_size", window_inner_size},
    {"plugin:window|outer_size", window_outer_size},
    {"plugin:window|is_fullscreen", window_is_fullscreen},
    {"plugin:window|is_minimized", window_is_minimized},
    {"plugin:window|is_maximized", window_is_maximized},
    {"plugin:window|is_focused", window_is_focused},
    {"plugin:window|is_decorated", window_is_decorated},
    {"plugin:window|is_resizable", window_is_resizable},
    {"plugin:window|is_maximizable", window_is_maximizable},
    {"plugin:window|is_minimizable", window_is_minimizable},
    {"plugin:window|is_closable", window_is_closable},
    {"plugin:window|is_visible", window_is_visible},
    {"plugin:window|is_enabled", window_is_enabled},
    {"plugin:window|title", window_title},
    {"plugin:window|current_monitor", window_current_monitor},
    {"plugin:window|primary_monitor", window_primary_monitor},
    {"plugin:window|monitor_from_point", window_monitor_from_point},
    {"plugin:window|available_monitors", window_available_monitors},
    {"plugin:window|cursor_position", window_cursor_position},
    {"plugin:window|theme", window_theme},
    {"plugin:window|is_always_on_top", window_is_always_on_top},
    {"plugin:window|internal_toggle_maximize", window_internal_toggle_maximize},
    {"plugin:webview|get_all_webviews", webview_get_all_webviews},
    {"plugin:webview|webview_position", webview_position},
    {"plugin:webview|webview_size", webview_size},
    {"plugin:webview|internal_toggle_devtools", webview_internal_toggle_devtools},
};

// Sets and commands that exist in the permission data but mean nothing here.
constexpr std::string_view kUnsupportedSets[] = {"plugin:image|", "plugin:menu|", "plugin:tray|",
                                                 "plugin:resources|"};
constexpr std::string_view kUnsupportedCommands[] = {"plugin:window|activity_name",
                                                     "plugin:window|scene_identifier"};

}  // namespace

// Runs the command to its end and answers through the responder before returning true. False means
// the name is unknown and the responder was not touched, so the caller must still see to an
// answer.
bool dispatch_core_command(Invoke& inv) {
  for (auto& row : kCommands) {
    if (row.key != inv.command) continue;
    auto r = row.body(inv);
    if (r)
      inv.responder.resolve(std::move(*r));
    else
      inv.responder.reject(std::move(r.error()));
    return true;
  }
  // Reached when no row matched. The size test asks for a name after the bar: "plugin:menu|new" is
  // reported as unsupported, while "plugin:menu|" alone counts as unknown.
  bool unsupported_cmd = false;
  for (auto set : kUnsupportedSets)
    if (inv.command.starts_with(set) && inv.command.size() > set.size()) unsupported_cmd = true;
  for (auto c : kUnsupportedCommands)
    if (inv.command == c) unsupported_cmd = true;
  if (unsupported_cmd) {
    inv.responder.reject(unsupported(inv.command));
    return true;
  }
  return false;
}

}  // namespace fw::detail
