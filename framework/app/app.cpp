// The application: builder, event loop, managed state, the window registry and events.
#include <sys/random.h>

#include <cstdio>
#include <cstdlib>

#include "app/internal.h"
#include "app/web_data_dirs.h"
#include "runtime/fatal.h"

extern const char fw_page_api_js[];
extern const std::size_t fw_page_api_js_size;
extern const char fw_channel_js[];
extern const std::size_t fw_channel_js_size;

namespace fw {
namespace {

constexpr const char kKeyPlaceholder[] = "@@SHELL_INVOKE_KEY@@";

std::expected<std::string, std::string> random_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("cannot read random bytes for the invoke key"));
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

struct SetupCall {
  std::shared_ptr<detail::AppCore> app;
  SetupHook hook;
};

}  // namespace

const std::string& global_page_api_script() {
  static const std::string script(fw_page_api_js, fw_page_api_js_size);
  return script;
}

namespace detail {
// The webview's stores (cookies included, which WebKit otherwise keeps in memory only) live
// in the user's data and cache folders under the application's identifier, so a session
// survives a restart as it does with the platform webviews elsewhere. Both folders are the
// user's alone; when either cannot be made so, the run keeps its web data in memory rather
// than write it where another user could read or plant it.
WebKitWebContext* new_web_context(const std::string& identifier) {
  if (identifier.empty() || identifier.find('/') != std::string::npos || identifier[0] == '.')
    return webkit_web_context_new();
  std::string data = std::string(g_get_user_data_dir()) + "/" + identifier;
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + identifier;
  // Both are checked, so that each refused folder is reported.
  const bool data_ready = prepare_web_data_dir(data, "data");
  const bool cache_ready = prepare_web_data_dir(cache, "cache");
  if (!data_ready || !cache_ready) return webkit_web_context_new_ephemeral();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  std::string cookies = data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(manager);
  return context;
}

std::string channel_script_with_key(const std::string& key) {
  std::string s(fw_channel_js, fw_channel_js_size);
  auto at = s.find(kKeyPlaceholder);
  if (at != std::string::npos) s.replace(at, sizeof kKeyPlaceholder - 1, key);
  return s;
}

std::string local_url(std::string_view asset_path) {
  while (!asset_path.empty() && asset_path.front() == '/') asset_path.remove_prefix(1);
  return std::string(kLocalScheme) + "://" + kLocalHost + "/" + std::string(asset_path);
}
}  // namespace detail

// ---- AppHandle ----------------------------------------------------------------------------

bool AppHandle::exit(int code) const {
  auto app = core_;
  if (!app) return false;
  if (main_thread::is_current()) {
    if (!app->loop_running) return false;
    app->exit_code = code;
    gtk_main_quit();
    return true;
  }
  return main_thread::post([app, code] {
    if (!app->loop_running) return;
    app->exit_code = code;
    gtk_main_quit();
  });
}

void AppHandle::cleanup_before_exit() const {
  // Nothing of ours needs flushing: WebKit writes its stores itself and we keep no files.
  std::fflush(stdout);
  std::fflush(stderr);
}

namespace {

Status emit_text(const std::shared_ptr<detail::AppCore>& app, const std::string& name,
                 const std::string& payload_json) {
  if (!app) return std::unexpected(std::string("the application is not running"));
  bool ok = main_thread::run_sync_void([&] {
    std::vector<std::shared_ptr<detail::WindowCore>> windows;
    {
      std::lock_guard lock(app->mu);
      for (auto& [label, w] : app->windows) windows.push_back(w);
    }
    for (auto& w : windows)
      if (!w->closed) detail::deliver_event_text(*w, name, payload_json);
  });
  if (!ok) return std::unexpected(std::string("the event loop is not running"));
  return {};
}

}  // namespace

Status AppHandle::emit(const std::string& name, const Json& payload) const {
  return emit_text(core_, name, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Status AppHandle::emit_json_text(const std::string& name, const std::string& payload_json) const {
  // The text is spliced into a script, so it must be exactly one JSON value.
  if (!Json::accept(payload_json)) return std::unexpected(std::string("event payload is not JSON"));
  return emit_text(core_, name, payload_json);
}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  if (!core_) return std::nullopt;
  std::lock_guard lock(core_->mu);
  auto it = core_->windows.find(std::string(label));
  if (it == core_->windows.end()) return std::nullopt;
  return Window(it->second);
}

Result<Window> AppHandle::build_window(WindowOptions options) const {
  auto app = core_;
  if (!app) return std::unexpected(std::string("the application is not running"));
  auto r = main_thread::run_sync<Result<Window>>(
      [&]() -> Result<Window> { return detail::create_window(app, std::move(options)); });
  if (!r) return std::unexpected(std::string("the event loop is not running"));
  return *r;
}

Result<PreparedWindow> AppHandle::prepare_window(WindowOptions options) const {
  auto app = core_;
  if (!app) return std::unexpected(std::string("the application is not running"));
  auto r = main_thread::run_sync<Result<std::shared_ptr<detail::WindowCore>>>(
      [&] { return detail::make_window(app, options); });
  if (!r) return std::unexpected(std::string("the event loop is not running"));
  if (!*r) return std::unexpected(std::move(r->error()));
  return PreparedWindow(std::move(**r), std::move(options));
}

Result<Window> PreparedWindow::open(const WebviewUrl& url) && {
  auto core = std::move(core_);
  if (!core) return std::unexpected(std::string("the window is already open"));
  auto r = main_thread::run_sync<Result<Window>>([&]() -> Result<Window> {
    if (core->closed) return std::unexpected(std::string("the window is closed"));
    detail::open_window(*core, options_, url);
    return Window(core);
  });
  if (!r) return std::unexpected(std::string("the event loop is not running"));
  return std::move(*r);
}

const AppContext& AppHandle::context() const { return core_->context; }

bool AppHandle::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->mu);
  return core_->state.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> AppHandle::state_any(std::type_index type) const {
  std::lock_guard lock(core_->mu);
  auto it = core_->state.find(type);
  return it == core_->state.end() ? nullptr : it->second;
}

AppHandle Invoke::app_handle() const { return AppHandle(app); }

// ---- Builder ------------------------------------------------------------------------------

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Result<int> Builder::run(AppContext context) {
  // Desktops tie a window to its desktop entry by the entry's name, the identifier. GTK names
  // the Wayland application id and the X11 instance after the program's name, and the X11
  // class after the program class, which its start-up sets from the name with a capital.
  const std::string id = context.config.identifier;
  if (!id.empty()) g_set_prgname(id.c_str());
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected(std::string("cannot open the display"));
  if (!id.empty()) gdk_set_program_class(id.c_str());
  auto key = random_key();
  if (!key) return std::unexpected(key.error());

  auto app = std::make_shared<detail::AppCore>();
  app->context = std::move(context);
  app->handler = handler_;
  app->invoke_key = *key;
  app->channel_script = detail::channel_script_with_key(app->invoke_key);
  if (app->context.assets) app->context.assets->setup();
  app->web_context = detail::new_web_context(app->context.config.identifier);
  detail::register_local_scheme(app->web_context, app);
  app->loop_running = true;

  // The setup hook runs once, as the loop's first piece of work.
  auto* call = new SetupCall{app, setup_};
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<SetupCall*>(data);
        if (c->hook) {
          AppHandle handle(c->app);
          Status st;
          try {
            st = c->hook(handle);
          } catch (const std::exception& e) {
            st = std::unexpected(std::string(e.what()));
          }
          if (!st) fatal("Failed to setup app: " + st.error(), kSetupFailedExitCode);
        }
        return G_SOURCE_REMOVE;
      },
      call, [](gpointer data) { delete static_cast<SetupCall*>(data); });

  detail::loop::started();
  gtk_main();
  app->loop_running = false;
  detail::loop::ended();
  detail::destroy_all_windows(app);
  // Let GTK finish the destruction it queued.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  g_clear_object(&app->web_context);
  return app->exit_code;
}

}  // namespace fw
