// The command channel: page messages with the invoke key, the page origin, the grant table,
// dispatch to the core handlers or the application's handler, and exactly-once answers.
#include <jsc/jsc.h>

#include <atomic>
#include <cstdio>

#include "app/internal.h"

namespace fw {

// ---- InvokeBody / Args -------------------------------------------------------------------

InvokeBody InvokeBody::raw(std::vector<std::uint8_t> bytes) {
  InvokeBody b{Json()};
  b.raw_ = std::move(bytes);
  return b;
}

namespace {

const char* type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::binary:
      return "binary data";
    case Json::value_t::discarded:
      return "nothing";
    default:
      return "a number";
  }
}

}  // namespace

std::string Args::invalid(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ +
         "`: " + std::string(reason);
}

#define FW_ARGS_LOOKUP(key, out)                                                                 \
  const Json* out = nullptr;                                                                     \
  if (body_->is_raw())                                                                           \
    return std::unexpected(invalid(key, "the body is raw bytes, not a JSON object"));            \
  if (!body_->json().is_object())                                                                \
    return std::unexpected(invalid(                                                              \
        key, std::string("the arguments are ") + type_name(body_->json()) + ", not an object")); \
  if (auto it = body_->json().find(std::string(key)); it != body_->json().end()) out = &*it;

Result<std::string> Args::required_string(std::string_view key) const {
  FW_ARGS_LOOKUP(key, v)
  if (!v)
    return std::unexpected(
        invalid(key, "command " + command_ + " missing required key " + std::string(key)));
  if (v->is_null()) return std::unexpected(invalid(key, "null where a string is required"));
  if (!v->is_string())
    return std::unexpected(invalid(key, std::string("expected a string, found ") + type_name(*v)));
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  FW_ARGS_LOOKUP(key, v)
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string())
    return std::unexpected(invalid(key, std::string("expected a string, found ") + type_name(*v)));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<double>> Args::optional_f64(std::string_view key) const {
  FW_ARGS_LOOKUP(key, v)
  if (!v || v->is_null()) return std::optional<double>();
  if (!v->is_number())
    return std::unexpected(invalid(key, std::string("expected a number, found ") + type_name(*v)));
  return std::optional<double>(v->get<double>());
}

Result<std::optional<float>> Args::optional_f32(std::string_view key) const {
  FW_ARGS_LOOKUP(key, v)
  if (!v || v->is_null()) return std::optional<float>();
  if (!v->is_number())
    return std::unexpected(invalid(key, std::string("expected a number, found ") + type_name(*v)));
  double d = v->get<double>();
  if (d > 3.4028234663852886e38 || d < -3.4028234663852886e38)
    return std::unexpected(invalid(key, "number out of range for single precision"));
  return std::optional<float>(static_cast<float>(d));
}

Result<std::optional<std::uint64_t>> Args::optional_u64(std::string_view key) const {
  FW_ARGS_LOOKUP(key, v)
  if (!v || v->is_null()) return std::optional<std::uint64_t>();
  if (v->is_number_unsigned()) return std::optional<std::uint64_t>(v->get<std::uint64_t>());
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(v->get<std::int64_t>()));
  if (v->is_number_integer())
    return std::unexpected(invalid(key, "expected an unsigned integer, found a negative number"));
  if (v->is_number_float())
    return std::unexpected(
        invalid(key, "expected an unsigned integer, found a fractional or too large number"));
  return std::unexpected(
      invalid(key, std::string("expected an unsigned integer, found ") + type_name(*v)));
}

#undef FW_ARGS_LOOKUP

// ---- Responder ----------------------------------------------------------------------------

struct Responder::State {
  std::function<void(bool, Json)> send;
  std::atomic<bool> answered{false};
};

Responder::Responder(std::function<void(bool ok, Json value)> send)
    : state_(std::make_shared<State>()) {
  state_->send = std::move(send);
}
Responder::Responder(Responder&&) noexcept = default;
Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (state_ && !state_->answered.exchange(true) && state_->send)
      state_->send(false, "the command was dropped without an answer");
    state_ = std::move(other.state_);
  }
  return *this;
}
Responder::~Responder() {
  if (state_ && !state_->answered.exchange(true) && state_->send)
    state_->send(false, "the command was dropped without an answer");
}
void Responder::resolve(Json value) {
  if (state_ && !state_->answered.exchange(true) && state_->send)
    state_->send(true, std::move(value));
}
void Responder::reject(std::string text) {
  if (state_ && !state_->answered.exchange(true) && state_->send)
    state_->send(false, Json(std::move(text)));
}
bool Responder::answered() const { return !state_ || state_->answered.load(); }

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

std::string reply_text(bool ok, const Json& value) {
  Json r = ok ? Json{{"ok", true}, {"value", value}} : Json{{"ok", false}, {"error", value}};
  return r.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::function<void(bool, Json)> sender(std::shared_ptr<PendingReply> pending) {
  return [pending](bool ok, Json value) {
    std::string text = reply_text(ok, value);
    if (main_thread::is_current()) return pending->answer(text);
    auto p = pending;
    main_thread::post([p, text] { p->answer(text); });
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
  auto send = [&](bool ok, Json v) { pending->answer(reply_text(ok, v)); };
  auto app = w->app.lock();
  if (!app || w->closed) return send(false, "the window is closed");

  Json msg = Json::object();
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    msg = Json::parse(s, nullptr, false);
    g_free(s);
  }
  if (!msg.is_object() || !msg.contains("key") || !msg["key"].is_string() ||
      !same_key(msg["key"].get<std::string>(), app->invoke_key))
    return send(false, "invalid invoke key");
  if (!msg.contains("cmd") || !msg["cmd"].is_string())
    return send(false, "malformed command message");
  std::string cmd = msg["cmd"].get<std::string>();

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
    body = InvokeBody(*args);
  }

  // The origin is the committed top document's, never a pending navigation's.
  if (w->origin_for != w->committed_url || w->committed_url.empty()) {
    w->origin = origin_of(w->committed_url);
    w->origin_for = w->committed_url;
  }
  const auto& origin = w->origin;
  std::optional<std::vector<acl::CommandGrant>> grants;
  if (origin) {
    std::lock_guard lock(app->mu);
    grants = app->context.authority.grants.find_grants(cmd, w->label, w->label, *origin);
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

void deliver_event(WindowCore& w, const std::string& name, const Json& payload,
                   const std::vector<std::uint64_t>& ids) {
  deliver_event_text(w, name, payload.dump(-1, ' ', false, Json::error_handler_t::replace), ids);
}

void deliver_event_text(WindowCore& w, const std::string& name, const std::string& payload_json,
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

}  // namespace detail
}  // namespace fw
