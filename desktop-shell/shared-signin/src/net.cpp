/*
 * Sends the sign-in requests over libcurl and sorts each outcome into a value or a NetError.
 * post_json drives one easy handle through a multi loop; the on_header and on_body callbacks fill
 * a Transfer on its stack, and the loop reads that state to pick the deadline in force. call()
 * joins body_text, post_json and read_json_response, and the token calls then take their required
 * fields from the JSON. send_logout goes to post_json directly, since it uses no reply. The
 * handles outlive a request, so a request that is sent resets the easy handle first and detaches
 * it from the multi handle at the end.
 */
#include "shared-signin/src/net.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "shared-signin/src/url.h"

namespace tilvo::signin {
namespace {

using Clock = std::chrono::steady_clock;

// Runs before the constructor makes its handles; call_once makes clients built at the same moment
// on other threads wait until libcurl is set up.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What a header value can hold: no control character other than tab. A token with a line break
// in it must never reach the wire, where it would add headers of its own.
bool is_header_value(std::string_view value) {
  return std::ranges::none_of(value,
                              [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
}

// State shared by the callbacks and the loop in post_json. libcurl holds raw pointers to it, so it
// must stay in place until the transfer is detached.
struct Transfer {
  long status = 0;
  bool head_done = false;
  bool read_body = true;
  Clock::time_point head_time;
  std::string body;
};

// Called once per header line. The empty line ends a head; a 1xx head is followed by another.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    // For "HTTP/1.1 200 OK" the space is at index 8 and atol reads from "200", stopping at the
    // next space. A status line without a space gives 0, which counts as a failed status.
    t.status = space == std::string_view::npos ? 0 : std::atol(line.data() + space + 1);
  } else if (line == "\r\n" || line == "\n") {
    // head_done stays false here, so the request's own deadline keeps running and the next status
    // line overwrites this status.
    if (t.status >= 100 && t.status < 200) return size * count;
    t.head_done = true;
    // The body's time limit counts from this moment. Returning 0 below, fewer bytes than were
    // passed in, makes libcurl end the transfer with an error; post_json still has its reply
    // because head_done is already set.
    t.head_time = Clock::now();
    // The body of a failed status, or of a call whose reply is not used, is never read.
    if (!t.read_body || t.status < 200 || t.status > 299) return 0;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

std::string body_text(const nlohmann::json& body) {
  // Compact output. Bytes that are not valid UTF-8 become the replacement character; with the
  // default handler dump would throw instead.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Null when the value is no object, the key is absent or its value is not a string. The pointer
// reaches into `object`, so callers copy the text before that JSON goes away.
const std::string* string_field(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

struct HttpClient::Impl {
  HttpClientSettings settings;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;

  ~Impl() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

HttpClient::HttpClient(std::string origin, HttpClientSettings settings)
    : origin_(std::move(origin)), impl_(std::make_unique<Impl>()) {
  // Must come before the handles are made. The abort below also covers a null `fatal` and one that
  // returns.
  global_init();
  impl_->settings = std::move(settings);
  impl_->multi = curl_multi_init();
  impl_->easy = curl_easy_init();
  if (!impl_->multi || !impl_->easy) {
    // Nothing else to fall back on: without a handle no sign-in call can be made at all.
    constexpr std::string_view kReport = "unable to build the sign-in HTTP client";
    if (impl_->settings.fatal) impl_->settings.fatal(kReport);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kReport.size()), kReport.data());
    std::abort();
  }
}

// Defaulted here, where Impl is complete, as the unique_ptr needs. A moved-from client has a null
// impl_, so post_json must not be called on it.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpReply, NetError> HttpClient::post_json(std::string_view path,
                                                         std::string_view json_body,
                                                         std::optional<std::string_view> bearer,
                                                         bool read_body) {
  if (bearer && !is_header_value(*bearer)) return std::unexpected(NetError::Unavailable);
  const auto& s = impl_->settings;
  CURL* easy = impl_->easy;
  // Drops the previous request's options, among them pointers to locals that are gone. Open
  // connections survive a reset, so a later call can reuse one.
  curl_easy_reset(easy);

  const std::string url = origin_ + std::string(path);
  // libcurl does not copy the data given as POSTFIELDS, so this string has to live until the
  // transfer ends.
  const std::string body(json_body);
  Transfer t;
  t.read_body = read_body;

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Accept: */*");
  // An empty value stops libcurl from adding "Expect: 100-continue" to larger bodies and waiting
  // for the interim reply.
  headers = curl_slist_append(headers, "Expect:");
  std::string authorization;
  if (bearer) {
    authorization = "Authorization: Bearer " + std::string(*bearer);
    headers = curl_slist_append(headers, authorization.c_str());
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned_headers(headers,
                                                                            &curl_slist_free_all);

  bool built = headers != nullptr;
  // The first failed option turns `built` false and the remaining ones are skipped.
  // curl_easy_setopt is variadic, so a value must have the exact type its option expects: hence 1L
  // and the casts to long and curl_off_t.
  auto set = [&](CURLoption option, auto value) {
    built = built && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_POST, 1L);
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  set(CURLOPT_POSTFIELDS, body.c_str());
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count()));
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &t);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &t);
  if (!s.user_agent.empty()) set(CURLOPT_USERAGENT, s.user_agent.c_str());
  if (!s.ca_file.empty()) set(CURLOPT_CAINFO, s.ca_file.c_str());
  if (!built) return std::unexpected(NetError::Unavailable);

  if (curl_multi_add_handle(impl_->multi, easy) != CURLM_OK) {
    return std::unexpected(NetError::Unavailable);
  }
  // Two limits of their own: the head must come within the request timeout of the start, the
  // body within the same time of the head's end. The multi loop lets both be checked exactly.
  const auto start = Clock::now();
  CURLcode result = CURLE_OK;
  bool finished = false;
  while (!finished) {
    int running = 0;
    if (curl_multi_perform(impl_->multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        // The result is copied out now because the message does not outlive the handle's removal.
        result = msg->data.result;
        finished = true;
      }
    }
    if (finished) break;
    // With the default 8000 ms, a head that arrives after 3 s moves the deadline from 8 s to 11 s
    // after the start.
    const auto deadline = (t.head_done ? t.head_time : start) + s.request_timeout;
    const auto now = Clock::now();
    if (now >= deadline) {
      // Before the head this ends as Unavailable; after a 2xx head it leaves body_complete false,
      // which read_json_response turns into BadReply.
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    // The cast cuts fractions off, so 0.4 ms left becomes 0; the added 1 makes that a 1 ms wait,
    // not a busy loop. One wait lasts at most a second.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    curl_multi_poll(impl_->multi, nullptr, 0,
                    static_cast<int>(std::clamp<std::int64_t>(wait.count() + 1, 1, 1000)), nullptr);
  }
  curl_multi_remove_handle(impl_->multi, easy);

  // head_done decides, not `result`: a 401 has its transfer cut by on_header and so carries a
  // libcurl error, yet it is a real reply.
  if (!t.head_done) return std::unexpected(NetError::Unavailable);
  const bool success = t.status >= 200 && t.status <= 299;
  HttpReply reply{.status = t.status, .body = {}, .body_complete = false};
  if (success) {
    reply.body_complete = result == CURLE_OK;
    reply.body = std::move(t.body);
  }
  return reply;
}

HttpClient signin_http_client(const SigninSettings& settings) {
  HttpClientSettings client;
  client.fatal = settings.fatal;
  return HttpClient(settings.service_origin, std::move(client));
}

// 401 and 403 are tested first, as the general non-2xx test would also catch them. An empty 2xx
// body fails to parse and is BadReply, while a bare `null` parses and is left to the callers'
// field checks.
std::expected<nlohmann::json, NetError> read_json_response(const HttpReply& reply) {
  if (reply.status == 401 || reply.status == 403) return std::unexpected(NetError::Rejected);
  if (reply.status < 200 || reply.status > 299) return std::unexpected(NetError::Unavailable);
  if (!reply.body_complete) return std::unexpected(NetError::BadReply);
  auto value = nlohmann::json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(NetError::BadReply);
  return value;
}

namespace {

std::expected<nlohmann::json, NetError> call(HttpClient& client, std::string_view path,
                                             const nlohmann::json& body,
                                             std::optional<std::string_view> bearer = {}) {
  auto reply = client.post_json(path, body_text(body), bearer);
  if (!reply) return std::unexpected(reply.error());
  return read_json_response(*reply);
}

}  // namespace

std::expected<RefreshedTokens, NetError> refresh_session(HttpClient& client,
                                                         std::string_view refresh_token) {
  auto value = call(client, "/api/auth/refresh", {{"refreshToken", refresh_token}});
  if (!value) return std::unexpected(value.error());
  const auto* token = string_field(*value, "token");
  const auto* refresh = string_field(*value, "refreshToken");
  // Both tokens are required; a reply with only a new access token is refused. Empty strings are
  // not refused here.
  if (!token || !refresh) return std::unexpected(NetError::BadReply);
  return RefreshedTokens{*token, *refresh};
}

std::expected<std::string, NetError> mint_ticket(HttpClient& client,
                                                 std::string_view access_token) {
  auto value = call(client, "/api/sso/ticket", {{"panel", "zuvo-desktop"}}, access_token);
  if (!value) return std::unexpected(value.error());
  const auto* ticket = string_field(*value, "ticket");
  // A ticket of 15 bytes is refused, one of 16 accepted.
  if (!ticket || ticket->size() < 16) return std::unexpected(NetError::BadReply);
  return *ticket;
}

std::expected<ClientSession, NetError> exchange_ticket(HttpClient& client,
                                                       std::string_view ticket) {
  auto value = call(client, "/api/sso/client-session", {{"ticket", ticket}});
  if (!value) return std::unexpected(value.error());
  // `user` stays null unless the reply holds an object under that key, and a missing id then fails
  // the same check as a missing token. Only the id must also be non-empty.
  const nlohmann::json* user = nullptr;
  if (value->is_object()) {
    const auto it = value->find("user");
    if (it != value->end() && it->is_object()) user = &*it;
  }
  const auto* id = user ? string_field(*user, "id") : nullptr;
  const auto* token = string_field(*value, "token");
  const auto* refresh = string_field(*value, "refreshToken");
  if (!id || id->empty() || !token || !refresh) return std::unexpected(NetError::BadReply);
  return ClientSession{*id, *token, *refresh};
}

// Still blocks until the reply's head arrives or its time limit passes.
void send_logout(HttpClient& client, std::string_view refresh_token) {
  // Sent once; neither a failure to send nor any status changes what the caller does next.
  (void)client.post_json("/api/auth/logout",
                         body_text({{"everywhere", true}, {"refreshToken", refresh_token}}),
                         std::nullopt, /*read_body=*/false);
}

}  // namespace tilvo::signin
