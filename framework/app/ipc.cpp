// The command channel: page messages with the invoke key, the page origin, the grant table,
// dispatch to the core handlers or the application's handler, and exactly-once answers.
#include <jsc/jsc.h>

#include "app/internal.h"

namespace fw {

namespace detail {
namespace {

// The pending WebKit reply; touched on the main thread only.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    // After the loop has ended nothing may touch WebKit any more; the objects are left.
    if (!main_thread::is_current()) return;
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
  void answer(const std::string& text) {
    JSCValue* v = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
};

// The answer's value is moved in, not copied: it can be a command's whole result.
std::string reply_text(bool ok, Json value) {
  Json r = Json::object();
  r["ok"] = ok;
  r[ok ? "value" : "error"] = std::move(value);
  return r.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::function<void(bool, Json)> sender(std::shared_ptr<PendingReply> pending) {
  return [pending](bool ok, Json value) {
    std::string text = reply_text(ok, std::move(value));
    if (main_thread::is_current()) return pending->answer(text);
    main_thread::post([pending, text = std::move(text)] { pending->answer(text); });
  };
}

bool same_key(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<acl::PageOrigin> origin_of(const std::string& committed) {
  auto u = url::Url::parse(committed);
  if (!u) return std::nullopt;
  if (u->scheme() == kLocalScheme && u->hostname() == kLocalHost) return acl::PageOrigin::local();
  return acl::PageOrigin::remote(*u);
}

void handle_message(const std::shared_ptr<WindowCore>& w, JSCValue* value,
                    WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto send = [&](bool ok, Json v) { pending->answer(reply_text(ok, std::move(v))); };
  auto app = w->app.lock();
  if (!app || w->closed) return send(false, "the window is closed");

  Json msg = Json::object();
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    msg = Json::parse(s, nullptr, false);
    g_free(s);
  }
  if (!msg.is_object()) return send(false, "invalid invoke key");
  auto key = msg.find("key");
  if (key == msg.end() || !key->is_string() ||
      !same_key(key->get_ref<const std::string&>(), app->invoke_key))
    return send(false, "invalid invoke key");
  auto cmd_field = msg.find("cmd");
  if (cmd_field == msg.end() || !cmd_field->is_string())
    return send(false, "malformed command message");
  std::string cmd = std::move(cmd_field->get_ref<std::string&>());

  InvokeBody body;
  if (auto raw = msg.find("raw"); raw != msg.end()) {
    if (!raw->is_array()) return send(false, "malformed command message");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(raw->size());
    for (auto& b : *raw) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
        return send(false, "malformed command message");
      bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    body = InvokeBody::raw(std::move(bytes));
  } else if (auto args = msg.find("args"); args != msg.end()) {
    body = InvokeBody(std::move(*args));
  }

  // The origin is the committed top document's, never a pending navigation's.
  if (w->origin_for != w->committed_url || w->committed_url.empty()) {
    w->origin = origin_of(w->committed_url);
    w->origin_for = w->committed_url;
  }
  const auto& origin = w->origin;
  std::optional<std::vector<acl::CommandGrant>> grants;
  if (origin) {
    const auto& authority = app->context.authority;
    if (!authority.has_app_manifest && origin->kind == acl::PageOrigin::Kind::Local &&
        !cmd.starts_with("plugin:")) {
      // An application without a permission manifest of its own lets its local pages call
      // its own commands; the table still judges remote pages and the framework's commands.
      grants.emplace();
    } else {
      std::lock_guard lock(app->mu);
      grants = authority.grants.find_grants(cmd, w->label, w->label, *origin);
    }
  }
  if (!grants) return send(false, acl::not_allowed_text(cmd));

  Invoke invoke{cmd, std::move(body),    Window(w),
                app, std::move(*grants), Responder(sender(pending))};
  bool taken = false;
  try {
    if (cmd.starts_with("plugin:"))
      taken = dispatch_core_command(invoke);
    else if (app->handler)
      taken = app->handler(invoke);
  } catch (const std::exception& e) {
    invoke.responder.reject("command " + cmd + " failed: " + e.what());
    return;
  } catch (...) {
    invoke.responder.reject("command " + cmd + " failed");
    return;
  }
  if (!taken) invoke.responder.reject(acl::not_found_text(cmd));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& w = *static_cast<std::shared_ptr<WindowCore>*>(data);
  handle_message(w, value, reply);
  return TRUE;
}

}  // namespace

void attach_ipc(const std::shared_ptr<WindowCore>& w) {
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kIpcChannel,
                                                                         nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kIpcChannel;
  // Weak in effect: the content manager lives with the webview, which the core outlives.
  g_signal_connect_data(
      w->content, signal.c_str(), G_CALLBACK(on_message), new std::shared_ptr<WindowCore>(w),
      [](gpointer d, GClosure*) { delete static_cast<std::shared_ptr<WindowCore>*>(d); },
      GConnectFlags{});
}

namespace {

std::vector<std::uint64_t> listener_ids(const WindowCore& w, const std::string& name) {
  std::vector<std::uint64_t> ids;
  for (auto& l : w.page_listeners)
    if (l.event == name) ids.push_back(l.id);
  return ids;
}

void deliver(WindowCore& w, const std::string& name, const std::string& payload_json,
             const std::vector<std::uint64_t>& ids) {
  if (!w.webview) return;
  // {"event":NAME,"payload":PAYLOAD}, the payload spliced in as written.
  std::string ev = "{\"event\":" + Json(name).dump(-1, ' ', false, Json::error_handler_t::replace) +
                   ",\"payload\":" + payload_json + "}";
  std::string script = "(function(){var s=window.__SHELL__;if(s&&s.__deliver)s.__deliver(" +
                       Json(ids).dump() + "," + ev + ");})();";
  webkit_web_view_evaluate_javascript(w.webview, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void deliver_event(WindowCore& w, const std::string& name, const Json& payload) {
  auto ids = listener_ids(w, name);
  if (!ids.empty())
    deliver(w, name, payload.dump(-1, ' ', false, Json::error_handler_t::replace), ids);
}

void deliver_event_text(WindowCore& w, const std::string& name, const std::string& payload_json) {
  auto ids = listener_ids(w, name);
  if (!ids.empty()) deliver(w, name, payload_json, ids);
}

}  // namespace detail
}  // namespace fw
