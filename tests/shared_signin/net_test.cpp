// The service calls against a scripted service over real TLS on loopback (fake_service.py).
#include "shared-signin/src/net.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared-signin/src/url.h"
#include "test_env.h"

namespace tilvo::signin {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// One request as the fake service logged it. Headers stay a list of pairs, so their order and any
// repeats survive.
struct Request {
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // HTTP header names ignore case, hence strcasecmp. The first match wins, and nullopt keeps a
  // missing header distinct from an empty one.
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return std::nullopt;
  }
};

// Expects one JSON document per line. A file that does not exist gives an empty list, because the
// stream fails to open and the loop never runs; a malformed line throws.
std::vector<json> read_lines(const fs::path& path) {
  std::vector<json> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

// Runs the Python service as a child process and talks to it through files in a temporary folder:
// plan.json tells it what to answer, requests.jsonl and events.jsonl bring back what it saw. Check
// running() before relying on the port.
class FakeService {
 public:
  FakeService() {
    // The pipe carries the child's standard output, where it prints its port. If the pipe cannot
    // be made, port_ stays 0 and running() is false.
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/usr/bin/python3", "python3", FAKE_SERVICE_SCRIPT, dir_.path().c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // Blocks until the child prints a whole line or its end of the pipe closes. If python3 cannot
    // be started the child exits with 127, the read sees end of file and the line stays empty.
    // That works only because the parent has closed its own write end first.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    if (!line.empty()) port_ = std::stoi(line);
  }
  ~FakeService() {
    // The guard matters: kill with a pid of -1, the value left by a failed pipe or fork, would
    // signal every process the user may signal. Waiting reaps the child before dir_ is destroyed,
    // which happens after this body.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool running() const { return port_ > 0; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string ca_file() const { return (dir_.path() / "ca.pem").string(); }

  HttpClient client() const {
    HttpClientSettings settings;
    // The test CA is what makes this client accept the service's certificate.
    settings.ca_file = ca_file();
    return HttpClient(origin(), settings);
  }

  void plan(const json& plans) const {
    // The temporary stream is destroyed at the end of this statement, so the plan is flushed and
    // closed before the caller sends anything. Each call replaces the whole plan, never merges
    // into it.
    std::ofstream(dir_.path() / "plan.json", std::ios::trunc) << plans.dump();
  }

  std::vector<Request> take_requests() const {
    std::vector<Request> out;
    for (const auto& j : read_lines(dir_.path() / "requests.jsonl")) {
      Request r{j["path"], {}, j["body"]};
      for (const auto& h : j["headers"]) r.headers.emplace_back(h[0], h[1]);
      out.push_back(std::move(r));
    }
    // Taking consumes the log, so the next call returns only later requests. Removing a file that
    // is not there is no error, which lets SetUp call this before any request was made.
    fs::remove(dir_.path() / "requests.jsonl");
    return out;
  }

  // Waits for the server's note on whether the client hung up before the body was sent.
  std::optional<bool> closed_before_body() const {
    // Polls 100 times with 100 ms pauses, so it gives up with nullopt after about 10 s.
    for (int i = 0; i < 100; ++i) {
      const auto events = read_lines(dir_.path() / "events.jsonl");
      if (!events.empty()) {
        // Removed so that the next round of a loop waits for its own note instead of reading this
        // one.
        fs::remove(dir_.path() / "events.jsonl");
        return events.back()["closed_before_body"].get<bool>();
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// One service process serves the whole suite. SetUp gives each test an empty plan and an empty
// request log, so no test sees what an earlier one planned or sent.
class NetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new FakeService(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // service that did not start.
    ASSERT_TRUE(service_->running()) << "python3 and openssl are needed for the fake service";
    service_->plan(json::object());
    service_->take_requests();
  }
  static FakeService* service_;
};
FakeService* NetTest::service_ = nullptr;

// The nested braces become a JSON object, not an array, because every inner pair starts with a
// string.
json reply(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }

TEST_F(NetTest, StatusAndBodyDecideTheOutcome) {
  struct Case {
    int status;
    std::string body;
    std::optional<NetError> error;
  };
  // The status is judged before the body: 403 is Rejected even with valid tokens, and 401 even
  // with a body that is not JSON. Only a 2xx reply has its body checked, and there both tokens
  // must be strings, though they may be empty and extra keys are ignored.
  const Case cases[] = {
      {401, "not json", NetError::Rejected},
      {403, R"({"token":"a","refreshToken":"b"})", NetError::Rejected},
      {404, R"({"token":"a","refreshToken":"b"})", NetError::Unavailable},
      {500, "", NetError::Unavailable},
      {302, "", NetError::Unavailable},
      {200, "", NetError::BadReply},
      {200, "not json", NetError::BadReply},
      {200, "[]", NetError::BadReply},
      {200, R"({"token":"a"})", NetError::BadReply},  // no refreshToken
      {200, R"({"token":"a","refreshToken":7})", NetError::BadReply},
      {200, R"({"token":null,"refreshToken":"b"})", NetError::BadReply},
      {200, R"({"token":"","refreshToken":""})", std::nullopt},
      {201, R"( {"refreshToken":"rt-2","token":"at-2","extra":[1]} )", std::nullopt},
  };
  for (const auto& c : cases) {
    service_->plan({{"/api/auth/refresh", reply(c.status, c.body)}});
    auto client = service_->client();
    const auto result = refresh_session(client, "rt-1");
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.status << " " << c.body;
      EXPECT_EQ(result.error(), *c.error) << c.status << " " << c.body;
    } else {
      ASSERT_TRUE(result.has_value()) << c.status << " " << c.body;
    }
  }
  auto client = service_->client();
  // The table above checks only success or failure; distinct values here show that the two tokens
  // are not swapped.
  service_->plan({{"/api/auth/refresh", reply(200, R"({"token":"at-2","refreshToken":"rt-2"})")}});
  const auto tokens = refresh_session(client, "rt-1");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->token, "at-2");
  EXPECT_EQ(tokens->refresh_token, "rt-2");
}

TEST_F(NetTest, RefusedStatusBodyIsNeverRead) {
  for (int status : {401, 403, 500}) {
    json plan = reply(status, std::string(64, 'x'));
    // Makes the service watch for the client hanging up before it sends the body, and note the
    // result for closed_before_body().
    plan["await_close"] = true;
    service_->plan({{"/api/auth/refresh", plan}});
    auto client = service_->client();
    const auto result = refresh_session(client, "rt-1");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), status == 500 ? NetError::Unavailable : NetError::Rejected);
    // Comparing with an optional that holds true fails both when the body was sent first and when
    // no note arrived at all.
    EXPECT_EQ(service_->closed_before_body(), std::optional<bool>(true)) << status;
  }
}

TEST_F(NetTest, TicketNeedsSixteenBytes) {
  struct Case {
    std::string body;
    std::optional<std::string> ticket;
  };
  // The boundary is between the first two rows: 15 bytes are refused, 16 are accepted. The
  // 19-digit number is long enough but is refused for not being a string.
  const Case cases[] = {
      {R"({"ticket":"0123456789abcde"})", std::nullopt},
      {R"({"ticket":"0123456789abcdef"})", "0123456789abcdef"},
      {R"({"ticket":"0123456789abcdef-and-more","other":1})", "0123456789abcdef-and-more"},
      {R"({"ticket":1234567890123456789})", std::nullopt},
      {R"({"tickets":"0123456789abcdef"})", std::nullopt},
  };
  for (const auto& c : cases) {
    service_->plan({{"/api/sso/ticket", reply(200, c.body)}});
    auto client = service_->client();
    const auto ticket = mint_ticket(client, "access-token");
    if (c.ticket) {
      ASSERT_TRUE(ticket) << c.body;
      EXPECT_EQ(*ticket, *c.ticket);
    } else {
      ASSERT_FALSE(ticket) << c.body;
      EXPECT_EQ(ticket.error(), NetError::BadReply);
    }
  }
}

TEST_F(NetTest, ClientSessionNeedsAUserId) {
  struct Case {
    std::string body;
    bool ok;
  };
  // The user id must be a non-empty string nested under "user". The tokens follow the looser rule
  // of the refresh reply: they must be present, but may be empty.
  const Case cases[] = {
      {R"({"user":{"id":"u-9","name":"x"},"token":"at","refreshToken":"rt"})", true},
      {R"({"user":{"id":"u-9"},"token":"","refreshToken":""})", true},
      {R"({"user":{"id":9},"token":"at","refreshToken":"rt"})", false},
      {R"({"user":{"id":""},"token":"at","refreshToken":"rt"})", false},
      {R"({"user":"u-9","token":"at","refreshToken":"rt"})", false},
      {R"({"id":"u-9","token":"at","refreshToken":"rt"})", false},
      {R"({"user":{"id":"u-9"},"refreshToken":"rt"})", false},
      {R"({"user":{"id":"u-9"},"token":"at"})", false},
  };
  for (const auto& c : cases) {
    service_->plan({{"/api/sso/client-session", reply(200, c.body)}});
    auto client = service_->client();
    const auto session = exchange_ticket(client, "0123456789abcdef");
    ASSERT_EQ(session.has_value(), c.ok) << c.body;
    if (!c.ok) {
      EXPECT_EQ(session.error(), NetError::BadReply) << c.body;
    }
  }
  service_->plan({{"/api/sso/client-session",
                   reply(200, R"({"user":{"id":"u-9"},"token":"at","refreshToken":"rt"})")}});
  auto client = service_->client();
  const auto session = exchange_ticket(client, "0123456789abcdef");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->user_id, "u-9");
  EXPECT_EQ(session->token, "at");
  EXPECT_EQ(session->refresh_token, "rt");
}

TEST_F(NetTest, RequestsCarryExactBodiesAndHeaders) {
  service_->plan({
      {"/api/auth/refresh", reply(200, R"({"token":"a","refreshToken":"b"})")},
      {"/api/sso/ticket", reply(200, R"({"ticket":"0123456789abcdef"})")},
      {"/api/sso/client-session",
       reply(200, R"({"user":{"id":"u"},"token":"a","refreshToken":"b"})")},
      {"/api/auth/logout", reply(204, "")},
  });
  auto client = service_->client();
  ASSERT_TRUE(refresh_session(client, "rt/1+="));
  ASSERT_TRUE(mint_ticket(client, "at.secret"));
  ASSERT_TRUE(exchange_ticket(client, "tk\"1"));
  send_logout(client, "rt-9");

  struct Expected {
    const char* path;
    const char* body;
    std::optional<std::string> authorization;
  };
  // Bodies are compared as text, so key order, spacing and escaping all count: "/" stays as it is,
  // while the quote in the ticket is escaped. A nullopt authorization demands that the header be
  // absent, so the access token goes out with the ticket request alone.
  const Expected expected[] = {
      {"/api/auth/refresh", R"({"refreshToken":"rt/1+="})", std::nullopt},
      {"/api/sso/ticket", R"({"panel":"zuvo-desktop"})", "Bearer at.secret"},
      {"/api/sso/client-session", R"({"ticket":"tk\"1"})", std::nullopt},
      {"/api/auth/logout", R"({"everywhere":true,"refreshToken":"rt-9"})", std::nullopt},
  };
  const auto requests = service_->take_requests();
  // Must be fatal, because the loop below indexes expected by the request's position. The log is
  // compared in the order the calls were made.
  ASSERT_EQ(requests.size(), std::size(expected));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.path, expected[i].path);
    EXPECT_EQ(r.body, expected[i].body);
    EXPECT_EQ(r.header("Content-Type"), "application/json") << r.path;
    EXPECT_EQ(r.header("User-Agent"), "TilvoDesktop-Signin/0.1.0") << r.path;
    EXPECT_EQ(r.header("Accept"), "*/*") << r.path;
    EXPECT_EQ(r.header("Authorization"), expected[i].authorization) << r.path;
  }
}

TEST_F(NetTest, AccessTokenThatCannotBeAHeaderSendsNothing) {
  // A line break would end the header and start another one; NUL and DEL are control characters
  // that a header value may not hold. The NUL case gives its length of 4, or the string would stop
  // at "at".
  const std::string tokens[] = {"at\r\nX-Injected: 1", std::string("at\0x", 4), "at\x7f"};
  for (const auto& token : tokens) {
    auto client = service_->client();
    const auto ticket = mint_ticket(client, token);
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error(), NetError::Unavailable);
  }
  // The error alone could also come from a failed call; the empty log shows that the token was
  // refused before anything was sent.
  EXPECT_TRUE(service_->take_requests().empty());
}

TEST_F(NetTest, LogoutIgnoresEveryOutcome) {
  service_->plan({{"/api/auth/logout", reply(500, "no")}});
  auto client = service_->client();
  send_logout(client, "rt-1");
  EXPECT_EQ(service_->take_requests().size(), 1u);  // sent once, no retry
  // The constructor does not need a reachable service; only the call meets the closed port.
  HttpClient nowhere("https://127.0.0.1:1", HttpClientSettings{});
  send_logout(nowhere, "rt-1");  // nothing listening: returns all the same
}

TEST_F(NetTest, UnreachableOrUntrustedServiceIsUnavailable) {
  HttpClientSettings settings;
  settings.ca_file = service_->ca_file();
  HttpClient closed_port("https://127.0.0.1:1", settings);
  const auto refused = refresh_session(closed_port, "rt");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), NetError::Unavailable);

  // Without the test CA the certificate is not trusted: the request never reaches the service.
  HttpClient untrusting(service_->origin(), HttpClientSettings{});
  const auto untrusted = refresh_session(untrusting, "rt");
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error(), NetError::Unavailable);
  // Covers both clients above, since the log was last emptied in SetUp.
  EXPECT_TRUE(service_->take_requests().empty());
}

TEST_F(NetTest, StallsEndAtTheirLimit) {
  struct Case {
    const char* what;
    json stall;
    NetError error;
  };
  // Both stalls last 12 s, beyond the 8 s limit. Where the stall falls decides the error: with no
  // head there is no status, so the service counts as Unavailable; once a 200 has arrived, a body
  // that does not finish is a BadReply.
  const Case cases[] = {
      {"before the head", {{"stall_head", 12}}, NetError::Unavailable},
      {"inside the body", {{"body_prefix", 5}, {"stall_body", 12}}, NetError::BadReply},
  };
  for (const auto& c : cases) {
    json plan = reply(200, R"({"token":"a","refreshToken":"b"})");
    // Adds the stall keys to the normal reply, so without the stall the same plan would succeed.
    plan.update(c.stall);
    service_->plan({{"/api/auth/refresh", plan}});
    auto client = service_->client();
    const auto start = std::chrono::steady_clock::now();
    const auto result = refresh_session(client, "rt");
    ASSERT_FALSE(result) << c.what;
    // The time check that follows is needed as well, because a connection that failed at once
    // could give the same error.
    EXPECT_EQ(result.error(), c.error) << c.what;
    // Not given up early: the whole limit was waited for.
    EXPECT_GE(std::chrono::steady_clock::now() - start, HttpClientSettings{}.request_timeout)
        << c.what;
  }
}

TEST_F(NetTest, HeadAndBodyHaveLimitsOfTheirOwn) {
  // 5 s to the head and 5 s more inside the body: each within its own limit, though together
  // longer than one.
  json plan = reply(200, R"({"token":"a","refreshToken":"b"})");
  // The stalls add up to 10 s. With a single 8 s limit for the whole exchange, time would run out
  // 3 s into the second stall and the call would fail.
  plan["stall_head"] = 5;
  plan["body_prefix"] = 5;
  plan["stall_body"] = 5;
  service_->plan({{"/api/auth/refresh", plan}});
  auto client = service_->client();
  const auto result = refresh_session(client, "rt");
  // The message is evaluated only when the assertion fails, so error() is never called on a result
  // that holds a value.
  ASSERT_TRUE(result.has_value()) << static_cast<int>(result.error());
  EXPECT_EQ(result->refresh_token, "b");
}

TEST(SigninHttpClient, TalksToTheServiceOrigin) {
  const SigninSettings settings{"example.tilvo.signin.v1", "https://app.tilvo.example"};
  EXPECT_EQ(signin_http_client(settings).origin(), settings.service_origin);
  // The stall tests depend on these defaults: their 12 s stall must stay above request_timeout and
  // their 5 s stalls below it. Change the timeout and those numbers have to move with it.
  const HttpClientSettings defaults;
  EXPECT_EQ(defaults.user_agent, "TilvoDesktop-Signin/0.1.0");
  EXPECT_EQ(defaults.connect_timeout, 4s);
  EXPECT_EQ(defaults.request_timeout, 8s);
  EXPECT_TRUE(defaults.ca_file.empty());
}

TEST(ReadJsonResponse, ClassifiesWithoutTheNetwork) {
  struct Case {
    HttpReply reply;
    std::optional<NetError> error;
  };
  // The third field says whether the body arrived whole. An incomplete 401 is still Rejected, so
  // the status is looked at first. 199 and 300 lie just outside the accepted range and 299 is its
  // last value. Text after the closing brace makes the body invalid, even though it starts with a
  // complete object.
  const Case cases[] = {
      {{401, "", false}, NetError::Rejected},     {{403, "{}", true}, NetError::Rejected},
      {{199, "{}", true}, NetError::Unavailable}, {{300, "{}", true}, NetError::Unavailable},
      {{200, "{}", false}, NetError::BadReply},  // body not complete in time
      {{200, "{} x", true}, NetError::BadReply},  {{299, "{\"a\":1}", true}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Any valid JSON object will do at this level; required keys such as the tokens are not asked
    // for here, as the 299 row shows.
    const auto value = read_json_response(c.reply);
    if (c.error) {
      ASSERT_FALSE(value) << c.reply.status << " " << c.reply.body;
      EXPECT_EQ(value.error(), *c.error);
    } else {
      EXPECT_TRUE(value) << c.reply.status;
    }
  }
}

}  // namespace
}  // namespace tilvo::signin
