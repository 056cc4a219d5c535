// The command channel: messages from the framework's script world, the invoke key, the calling
// document's page origin, the grant table, dispatch to the core handlers or the application's
// handler, exactly-once answers, and event delivery to the documents that listen.
#include <jsc/jsc.h>

#include <algorithm>

#include "app/internal.h"

namespace fw {

namespace detail {

// The pending WebKit reply; answered and released on the main thread only.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (main_thread::is_current()) {
      release(reply, js);
      return;
    }
    // The last owner was a worker: the release goes to the main thread. Once the loop has
    // ended nothing may touch WebKit any more, and the objects are left.
    main_thread::post([reply = reply, js = js] { release(reply, js); });
  }
  void answer(const char* text) {
    JSCValue* v = jsc_value_new_string(js, text);
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
  static void release(WebKitScriptMessageReply* reply, JSCContext* js) {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
};

namespace {

// The answer's value is moved in, not copied: it can be a command's whole result.
std::string reply_text(bool ok, Json value) {
  Json r = Json::object();
  r["ok"] = ok;
  r[ok ? "value" : "error"] = std::move(value);
  return r.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::function<void(bool, Json)> sender(std::shared_ptr<PendingReply> pending) {
  return [pending = std::move(pending)](bool ok, Json value) {
    std::string text = reply_text(ok, std::move(value));
    if (main_thread::is_current()) return pending->answer(text.c_str());
    main_thread::post([pending, text = std::move(text)] { pending->answer(text.c_str()); });
  };
}

// ---- the calling document's page origin ---------------------------------------------------

// The origin of the window's last committed load, serialized once per URL.
const std::string& committed_origin(WindowCore& w) {
  if (w.origin_for != w.committed_url || w.committed_url.empty()) {
    w.origin = w.committed_url.empty() ? "null" : serialized_origin_of(w.committed_url);
    w.origin_for = w.committed_url;
  }
  return w.origin;
}

// The top document must be the one the window last committed: a document that is leaving, or
// one whose navigation has not committed, borrows no origin. A frame is judged by its own.
const std::optional<acl::PageOrigin>& page_origin(WindowCore& w, const Caller& caller) {
  static const std::optional<acl::PageOrigin> kNone;
  if (caller.top && caller.origin != committed_origin(w)) return kNone;
  if (caller.origin != w.caller_origin_for) {
    w.caller_origin = page_origin_of(caller.origin);
    w.caller_origin_for = caller.origin;
  }
  return w.caller_origin;
}

std::optional<std::vector<const acl::CommandGrant*>> grants_for(
    const AppCore& app, const WindowCore& w, const std::string& cmd,
    const std::optional<acl::PageOrigin>& origin, const std::string& own_origin) {
  if (!origin) return std::nullopt;
  // A document that relaxed document.domain is judged as the relaxed origin, and gains nothing
  // by it: its own origin must be granted the call as well.
  if (!own_origin.empty()) {
    auto own = page_origin_of(own_origin);
    if (!own || !grants_for(app, w, cmd, own, "")) return std::nullopt;
  }
  const auto& authority = app.context.authority;
  // An application without a permission manifest of its own lets its local pages call its own
  // commands; the table still judges remote pages and the framework's commands.
  if (!authority.has_app_manifest && origin->kind == acl::PageOrigin::Kind::Local &&
      !cmd.starts_with("plugin:"))
    return std::vector<const acl::CommandGrant*>{};
  std::lock_guard lock(app.mu);
  return authority.grants.find_grants(cmd, w.label, w.label, *origin);
}

// ---- the steps of one call ----------------------------------------------------------------

void dispatch(Invoke& invoke) {
  const std::string& cmd = invoke.command;
  bool taken = false;
  try {
    if (cmd.starts_with("plugin:"))
      taken = dispatch_core_command(invoke);
    else if (invoke.app->handler)
      taken = invoke.app->handler(invoke);
  } catch (const std::exception& e) {
    return invoke.responder.reject("command " + cmd + " failed: " + e.what());
  } catch (...) {
    return invoke.responder.reject("command " + cmd + " failed");
  }
  if (!taken) invoke.responder.reject(acl::not_found_text(cmd));
}

void handle_invoke(const std::shared_ptr<WindowCore>& w, const std::shared_ptr<AppCore>& app,
                   ChannelMessage& msg, std::shared_ptr<PendingReply> pending) {
  auto refuse = [&](std::string text) { pending->answer(reply_text(false, text).c_str()); };
  // The call's command and body, read once.
  auto call = read_call(std::string(msg.text));
  if (!call) return refuse(call.error());
  // The calling document's page origin, then the grant table's word on it.
  auto grants =
      grants_for(*app, *w, call->command, page_origin(*w, msg.caller), msg.caller.own_origin);
  if (!grants) return refuse(acl::not_allowed_text(call->command));
  // The core handlers or the application's, answered exactly once.
  Invoke invoke{std::move(call->command),
                std::move(call->body),
                Window(w),
                app,
                std::move(*grants),
                Responder(sender(std::move(pending))),
                std::move(msg.caller)};
  dispatch(invoke);
}

// ---- event delivery -----------------------------------------------------------------------

constexpr const char kNoMoreEvents[] = "null";
// Events held for a document that has not asked for them; one that stays away this long is
// taken to be gone.
constexpr std::size_t kMaxHeldEvents = 1024;

void answer_held(PageDocument& d) {
  std::string batch = "[";
  for (std::size_t i = 0; i < d.held.size(); ++i) {
    if (i) batch += ',';
    batch += d.held[i];
  }
  batch += ']';
  d.held.clear();
  auto waiting = std::move(d.waiting);
  waiting->answer(batch.c_str());
}

void handle_wait(WindowCore& w, const Caller& caller, std::shared_ptr<PendingReply> pending) {
  auto it = w.documents.find(caller.document);
  // A document judged otherwise than when it listened (it relaxed document.domain since, and
  // other documents may now script it) gets no more of the events it was granted then.
  if (it != w.documents.end() && it->second.judged_as != judged_as(caller)) {
    forget_document(w, caller.document);
    it = w.documents.end();
  }
  if (it == w.documents.end() || it->second.listeners.empty()) {
    if (it != w.documents.end()) w.documents.erase(it);
    return pending->answer(kNoMoreEvents);
  }
  auto& d = it->second;
  if (d.waiting) d.waiting->answer(kNoMoreEvents);  // one wait per document
  d.waiting = std::move(pending);
  if (!d.held.empty()) answer_held(d);
}

void handle_end(WindowCore& w, const Caller& caller, const std::shared_ptr<PendingReply>& pending) {
  forget_document(w, caller.document);
  pending->answer(kNoMoreEvents);
}

void handle_message(const std::shared_ptr<WindowCore>& w, JSCValue* value,
                    WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto refuse = [&](std::string text) { pending->answer(reply_text(false, text).c_str()); };
  auto app = w->app.lock();
  if (!app || w->closed) return refuse("the window is closed");
  if (!jsc_value_is_string(value)) return refuse(kMalformed);
  // The sender's key and the calling document come first; the message's text is read in place.
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), g_free);
  auto msg = read_channel_message(text.get(), app->invoke_key);
  if (!msg) return refuse(msg.error());
  switch (msg->kind) {
    case ChannelMessage::Kind::Invoke:
      handle_invoke(w, app, *msg, std::move(pending));
      break;
    case ChannelMessage::Kind::Wait:
      handle_wait(*w, msg->caller, std::move(pending));
      break;
    case ChannelMessage::Kind::End:
      handle_end(*w, msg->caller, pending);
      break;
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& w = *static_cast<std::shared_ptr<WindowCore>*>(data);
  handle_message(w, value, reply);
  return TRUE;
}

}  // namespace

void attach_ipc(const std::shared_ptr<WindowCore>& w) {
  // In the framework's own script world: page scripts have no handle on it.
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kIpcChannel,
                                                                         kIpcWorld);
  std::string signal = std::string("script-message-with-reply-received::") + kIpcChannel;
  // Weak in effect: the content manager lives with the webview, which the core outlives.
  g_signal_connect_data(
      w->content, signal.c_str(), G_CALLBACK(on_message), new std::shared_ptr<WindowCore>(w),
      [](gpointer d, GClosure*) { delete static_cast<std::shared_ptr<WindowCore>*>(d); },
      GConnectFlags{});
}

void forget_document(WindowCore& w, const std::string& document) {
  auto it = w.documents.find(document);
  if (it == w.documents.end()) return;
  auto waiting = std::move(it->second.waiting);
  w.documents.erase(it);
  if (waiting) waiting->answer(kNoMoreEvents);
}

void forget_documents(WindowCore& w) {
  // Their pending waits go unanswered: the documents are gone with the page.
  w.documents.clear();
}

void deliver_event_text(WindowCore& w, const std::string& name, const std::string& payload_json) {
  std::string head;  // {"event":NAME,"ids":[
  for (auto it = w.documents.begin(); it != w.documents.end();) {
    auto& d = it->second;
    std::string ids;
    for (auto& l : d.listeners)
      if (l.event == name) ids += (ids.empty() ? "" : ",") + std::to_string(l.id);
    if (ids.empty()) {
      ++it;
      continue;
    }
    if (head.empty())
      head = "{\"event\":" + Json(name).dump(-1, ' ', false, Json::error_handler_t::replace) +
             ",\"ids\":[";
    d.held.push_back(head + ids + "],\"payload\":" + payload_json + "}");
    if (d.waiting) {
      answer_held(d);
    } else if (d.held.size() > kMaxHeldEvents) {
      it = w.documents.erase(it);
      continue;
    }
    ++it;
  }
}

void deliver_event(WindowCore& w, const std::string& name, const Json& payload) {
  bool listened = std::ranges::any_of(w.documents, [&](const auto& d) {
    return std::ranges::any_of(d.second.listeners,
                               [&](const Listener& l) { return l.event == name; });
  });
  if (!listened) return;
  deliver_event_text(w, name, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace detail
}  // namespace fw
