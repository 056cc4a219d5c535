// The service calls of the shared sign-in: a blocking HTTP client per sign-in operation, the four
// calls, and the rule that turns a reply into a value or a failure kind.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/src/signin_settings.h"

namespace tilvo::signin {

enum class NetError : std::uint8_t {
  Rejected = 0,     // 401 or 403
  Unavailable = 1,  // not built, not sent, no reply head in time, or another non-2xx status
  BadReply = 2,     // 2xx, but the body was late, not JSON, or lacked a required field
};

struct RefreshedTokens {
  std::string token;
  std::string refresh_token;
};

struct ClientSession {
  std::string user_id;
  std::string token;
  std::string refresh_token;
};

struct HttpClientSettings {
  std::string user_agent = "TilvoDesktop-Signin/0.1.0";
  std::chrono::milliseconds connect_timeout{4000};
  // Limit for the reply's head (from the request's start) and, separately, for its body (from
  // the start of the body's read).
  std::chrono::milliseconds request_timeout{8000};
  // Extra CA bundle to trust instead of the system's; empty for the system's.
  std::string ca_file;
  // The program's fatal end; see SigninSettings::fatal.
  void (*fatal)(std::string_view report) = nullptr;
};

// What came back for one request. The body is read only for a 2xx status.
struct HttpReply {
  long status = 0;
  std::string body;
  bool body_complete = false;  // false when the body did not arrive within its limit
};

// A blocking HTTP client bound to one origin. Not shared between threads; one per operation.
class HttpClient {
 public:
  HttpClient(std::string origin, HttpClientSettings settings);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  const std::string& origin() const { return origin_; }

  // POSTs `json_body` (Content-Type application/json) to origin + path. With `bearer`, adds
  // "Authorization: Bearer <bearer>"; that header is never logged. Unavailable when the request
  // cannot be built or sent, or no reply head arrives in time. Without `read_body` the call
  // ends once the reply's head is in, whatever the status.
  [[nodiscard]] std::expected<HttpReply, NetError> post_json(
      std::string_view path, std::string_view json_body,
      std::optional<std::string_view> bearer = {}, bool read_body = true);

 private:
  struct Impl;
  std::string origin_;
  std::unique_ptr<Impl> impl_;
};

// The client every sign-in operation builds: the service origin with the default settings.
HttpClient signin_http_client(const SigninSettings& settings);

// 401/403 Rejected; other non-2xx Unavailable; a late or non-JSON body BadReply.
[[nodiscard]] std::expected<nlohmann::json, NetError> read_json_response(const HttpReply& reply);

// POST /api/auth/refresh.
[[nodiscard]] std::expected<RefreshedTokens, NetError> refresh_session(
    HttpClient& client, std::string_view refresh_token);
// POST /api/sso/ticket with the page's access token; the ticket has at least 16 bytes.
[[nodiscard]] std::expected<std::string, NetError> mint_ticket(HttpClient& client,
                                                               std::string_view access_token);
// POST /api/sso/client-session.
[[nodiscard]] std::expected<ClientSession, NetError> exchange_ticket(HttpClient& client,
                                                                     std::string_view ticket);
// POST /api/auth/logout {"everywhere":true,...}; sent once, every outcome ignored.
void send_logout(HttpClient& client, std::string_view refresh_token);

}  // namespace tilvo::signin
