// The program's sign-in flows (start-up resume, sign-out everywhere, the mint and share jobs)
// against a scripted service on loopback and a credential store held in memory, so that store
// failures can be injected.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "build_settings.h"
#include "shared-signin/src/signed_out_marker.h"
#include "shared-signin/src/url.h"
#include "signin/core/sign_out.h"
#include "signin/program/signin_jobs.h"
#include "signin/program/startup_signin.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tilvo::signin;

namespace {

// The shared entry of this program's service.
CredentialIds shell_ids() { return credential_ids(shell_signin_settings()); }

// Keeps secrets in a map under "service/username". A raised flag makes the matching call fail
// before it touches the map, so a test can check afterwards that the earlier record survived.
class MemoryStore : public CredentialStore {
 public:
  std::map<std::string, std::string> entries;
  bool fail_read = false, fail_write = false, fail_remove = false;

  // A missing entry is a success holding nullopt, while an unreachable store is an error. The
  // flows answer the two differently: NoRecord for the first and NoVault for the second.
  std::expected<std::optional<std::string>, std::string> read(const CredentialIds& ids) override {
    if (fail_read) return std::unexpected("store unreachable");
    auto it = entries.find(ids.service + "/" + ids.username);
    if (it == entries.end()) return std::optional<std::string>();
    return it->second;
  }
  std::expected<void, std::string> write(const CredentialIds& ids,
                                         std::string_view secret) override {
    if (fail_write) return std::unexpected("store refused");
    entries[ids.service + "/" + ids.username] = std::string(secret);
    return {};
  }
  // Removing an entry that does not exist succeeds too.
  std::expected<void, std::string> remove(const CredentialIds& ids) override {
    if (fail_remove) return std::unexpected("store refused");
    entries.erase(ids.service + "/" + ids.username);
    return {};
  }
};

const std::string kUser = "user-42";
const std::string kOldToken = "old-refresh-token-0123456789";
const std::string kNewToken = "new-refresh-token-9876543210";
const std::string kTicket = "ticket-abcdefghijklmnop";

// Builds the list of scripted answers for one path, here with a single entry. The body is stored
// as text, so the service can send it as it stands.
json reply(int status, const json& body) {
  return json::array({{{"status", status}, {"body", body.dump()}}});
}
// Takes the body as raw text, for replies that are not JSON.
json reply_text(int status, const std::string& body) {
  return json::array({{{"status", status}, {"body", body}}});
}

// Gives each test its own temporary root, an empty store and, on request, a scripted service in a
// child process. The sign-in directory is just named here and not created, so tests can tell
// whether a flow made it.
class SigninFlows : public ::testing::Test {
 protected:
  fs::path root;
  fs::path dir;
  MemoryStore store;
  // Stays at -1 until serve() forks. TearDown must check this, because kill with -1 would signal
  // every process the user is allowed to signal.
  pid_t server = -1;
  std::string origin = "http://127.0.0.1:9";  // nothing listens there until serve()

  void SetUp() override {
    char tmpl[] = "/tmp/signin-flows-XXXXXX";
    root = mkdtemp(tmpl);
    dir = root / "signin";
    // This value is global to the process, so a marker seen by one test would otherwise show up in
    // the next.
    last_seen_signed_out_at = 0;
  }
  void TearDown() override {
    if (server > 0) {
      kill(server, SIGTERM);
      // Waiting reaps the child and makes sure it has stopped using the directory before that is
      // deleted.
      waitpid(server, nullptr, 0);
    }
    fs::remove_all(root);
  }

  // Writes the script to a file, starts the Python service on it and learns the port from the
  // first line it prints. Call it before context(), which reads origin at that moment; a context
  // built earlier keeps the closed port.
  void serve(const json& script) {
    std::ofstream(root / "script.json") << script.dump();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    server = fork();
    if (server == 0) {
      // The child's standard output becomes the pipe, which is how the port number reaches the
      // test.
      dup2(out[1], 1);
      close(out[0]);
      std::string py = std::string(TILVO_SCRIPTED_SERVICE);
      std::string s = (root / "script.json").string(), l = (root / "requests.jsonl").string();
      execl("/usr/bin/python3", "python3", py.c_str(), s.c_str(), l.c_str(), nullptr);
      // Reached only if the exec failed. _exit skips the exit handlers and the flushing of buffers
      // that were copied from the test process.
      _exit(127);
    }
    // The parent has to close its copy of the write end. Otherwise a child that dies before
    // printing would not cause an end of file, and the read loop below would hang.
    close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    ASSERT_FALSE(line.empty()) << "the scripted service did not start";
    // Accepts digits alone, so an error message on the child's output is not taken for a port.
    ASSERT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
    origin = "http://127.0.0.1:" + line;
  }

  // The fixture's directory stands for the program's own place unless a test names it as the
  // user would.
  SigninContext context(Naming naming = Naming::Program) {
    HttpClientSettings settings;
    settings.connect_timeout = std::chrono::milliseconds(2000);
    settings.request_timeout = std::chrono::milliseconds(4000);
    // The short lock wait of 300 ms keeps the tests of a held lock quick. The context points at
    // the fixture's store, so failure flags changed after this call still take effect.
    return SigninContext{shell_ids(), SigninDir{dir, naming}, std::chrono::milliseconds(300),
                         HttpClient(origin, settings), &store};
  }
  SigninDir signin() const { return {dir, Naming::Program}; }

  void put_record(const std::string& token = kOldToken) {
    // Goes through SharedRecord::create, so the stored text is a valid record, and then writes to
    // the map directly, past the failure flags.
    auto record = SharedRecord::create(kUser, token);
    ASSERT_TRUE(record);
    store.entries[shell_ids().service + "/" + shell_ids().username] = record->to_json();
  }
  // Reads the map and not the store's interface, so it works while fail_read is set.
  std::optional<SharedRecord> stored() {
    auto it = store.entries.find(shell_ids().service + "/" + shell_ids().username);
    if (it == store.entries.end()) return std::nullopt;
    return parse_shared_record(it->second);
  }
  // The service logs one JSON object per line. If no log exists the stream fails to open and the
  // list is empty, which is what tests that expect no traffic rely on.
  std::vector<json> requests() {
    std::vector<json> out;
    std::ifstream in(root / "requests.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (auto& r : requests()) out.push_back(r["path"]);
    return out;
  }
  // A device.lock file that is already there counts as held. Its content differs from what a flow
  // of this program would leave, so nothing here releases it.
  void hold_lock_elsewhere() {
    fs::create_directories(dir);
    std::ofstream(dir / "device.lock") << "other";
  }
};

// The rotated token can be replaced by one that SharedRecord does not accept.
json refresh_ok(const std::string& rotated = kNewToken) {
  return reply(200, {{"token", "access-1"}, {"refreshToken", rotated}});
}
json ticket_ok() { return reply(200, {{"ticket", kTicket}}); }

// Follows the full resume: the old token is exchanged for an access token and a rotated one, the
// rotated one is stored, and the access token then buys a ticket for the address that is returned.
TEST_F(SigninFlows, ResumeHandsOffWithRotatedRecord) {
  put_record();
  serve({{"/api/auth/refresh", refresh_ok()}, {"/api/sso/ticket", ticket_ok()}});
  auto ctx = context();
  // The address carries a port that the result must not have. Only its path, query and fragment
  // survive, percent-encoded as the next parameter, while the host comes from the settings.
  auto out = resume_shared_session(ctx, "https://app.tilvo.example:8443/app/x?q=1#f");
  ASSERT_TRUE(out) << reason_text(out.error());
  EXPECT_EQ(*out,
            "https://app.tilvo.example/api/sso/session?ticket=ticket-abcdefghijklmnop"
            "&next=%2Fapp%2Fx%3Fq%3D1%23f");
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->refresh_token, kNewToken);
  EXPECT_EQ(stored()->user_id, kUser);
  auto reqs = requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The refresh must send the token that was stored before, not the rotated one.
  EXPECT_EQ(reqs[0]["body"], json({{"refreshToken", kOldToken}}).dump());
  EXPECT_EQ(reqs[1]["authorization"], "Bearer access-1");
  EXPECT_EQ(reqs[1]["body"], R"({"panel":"zuvo-desktop"})");
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST(ShellSigninSettings, NameTheProgramsServiceFromItsBuildSettings) {
  const SigninSettings& settings = shell_signin_settings();
  EXPECT_EQ(settings.service_name, tilvo::build::kSigninService);
  EXPECT_EQ(settings.service_name.size(), 23u);
  EXPECT_EQ(settings.service_origin, std::string("https://") + tilvo::build::kAppHost);
  // The panel address is cut down to its path and query and then encoded. The '&' before "sv" has
  // to become %26, or it would end the next parameter early.
  EXPECT_EQ(session_url(settings, "t", sanitize_next_path(tilvo::build::kPanelAddress)),
            settings.service_origin +
                "/api/sso/session?ticket=t"
                "&next=%2Fapp%2Fyq-korvane%3Fstandalone%3D1%26sv%3D1.0.0.14");
}

// One resume that must fall back to the program's own sign-in. The list of paths holds the
// requests expected in order, which shows how far the flow got before it gave up.
struct ResumeCase {
  const char* name;
  bool have_record;
  json script;
  OwnSigninReason reason;
  std::optional<std::string> token_after;  // nullopt: record deleted or absent
  std::vector<std::string> paths;
};

void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

class ResumeFallbacks : public SigninFlows, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeFallbacks, FallsBackWithReason) {
  const auto& c = GetParam();
  if (c.have_record) put_record();
  serve(c.script);
  auto ctx = context();
  auto out = resume_shared_session(ctx, tilvo::build::kPanelAddress);
  ASSERT_FALSE(out);
  // Comparing the texts makes a failure print the reasons in words instead of numbers.
  EXPECT_EQ(reason_text(out.error()), reason_text(c.reason));
  if (c.token_after) {
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->refresh_token, *c.token_after);
  } else {
    EXPECT_FALSE(stored());
  }
  EXPECT_EQ(paths(), c.paths);
  // The lock must be gone after a failure as well, or the next flow would find it held.
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

// A 401 or 403 is the service's own refusal, so the record is deleted. A 500 or a reply without a
// rotated token says nothing certain about the stored token, so a record stays. A rotated token
// that is too short or contains a space cannot become a record and gives NoVault, with the old one
// kept. In the last row the new token is already in the store, because it is saved before the
// ticket is asked for.
INSTANTIATE_TEST_SUITE_P(
    Table, ResumeFallbacks,
    ::testing::Values(
        ResumeCase{"no_record", false, json::object(), OwnSigninReason::NoRecord, std::nullopt, {}},
        ResumeCase{"refresh_401",
                   true,
                   {{"/api/auth/refresh", reply_text(401, "no")}},
                   OwnSigninReason::Refused,
                   std::nullopt,
                   {"/api/auth/refresh"}},
        ResumeCase{"refresh_500",
                   true,
                   {{"/api/auth/refresh", reply_text(500, "")}},
                   OwnSigninReason::Offline,
                   kOldToken,
                   {"/api/auth/refresh"}},
        ResumeCase{"refresh_without_rotated_token",
                   true,
                   {{"/api/auth/refresh", reply(200, {{"token", "a"}})}},
                   OwnSigninReason::Offline,
                   kOldToken,
                   {"/api/auth/refresh"}},
        ResumeCase{"rotated_token_too_short",
                   true,
                   {{"/api/auth/refresh", refresh_ok("short")}},
                   OwnSigninReason::NoVault,
                   kOldToken,
                   {"/api/auth/refresh"}},
        ResumeCase{"rotated_token_bad_character",
                   true,
                   {{"/api/auth/refresh", refresh_ok("0123456789abcdef ghi")}},
                   OwnSigninReason::NoVault,
                   kOldToken,
                   {"/api/auth/refresh"}},
        ResumeCase{"ticket_403",
                   true,
                   {{"/api/auth/refresh", refresh_ok()}, {"/api/sso/ticket", reply_text(403, "")}},
                   OwnSigninReason::Refused,
                   std::nullopt,
                   {"/api/auth/refresh", "/api/sso/ticket"}},
        ResumeCase{"ticket_500",
                   true,
                   {{"/api/auth/refresh", refresh_ok()}, {"/api/sso/ticket", reply_text(500, "")}},
                   OwnSigninReason::Offline,
                   kNewToken,
                   {"/api/auth/refresh", "/api/sso/ticket"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SigninFlows, ResumeWithoutNetworkIsOffline) {
  put_record();  // origin points at a closed port
  auto ctx = context();
  auto out = resume_shared_session(ctx, tilvo::build::kPanelAddress);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), OwnSigninReason::Offline);
  // No answer is no refusal, so the token is kept for a later try.
  EXPECT_EQ(stored()->refresh_token, kOldToken);
}

TEST_F(SigninFlows, ResumeStoreFailuresAreNoVault) {
  put_record();
  serve({{"/api/auth/refresh", refresh_ok()}, {"/api/sso/ticket", ticket_ok()}});
  store.fail_read = true;
  auto ctx = context();
  // The record cannot be read, so no request goes out.
  EXPECT_EQ(resume_shared_session(ctx, "x").error(), OwnSigninReason::NoVault);
  EXPECT_TRUE(paths().empty());
  store.fail_read = false;
  store.fail_write = true;
  // Now the refresh succeeds but its rotated token cannot be saved, and the flow stops there.
  // Getting this far also shows that the first failure released the lock; otherwise this call
  // would give Busy.
  EXPECT_EQ(resume_shared_session(ctx, "x").error(), OwnSigninReason::NoVault);
  EXPECT_EQ(paths(), std::vector<std::string>{"/api/auth/refresh"});  // no ticket asked for
  EXPECT_EQ(stored()->refresh_token, kOldToken);
}

TEST_F(SigninFlows, ResumeWhileLockedElsewhereIsBusyButReadsTheMarker) {
  put_record();
  hold_lock_elsewhere();
  std::ofstream(dir / "signed-out-at") << "1234567";
  auto ctx = context();
  auto out = resume_shared_session(ctx, "x");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), OwnSigninReason::Busy);
  // The marker is read even though the lock was not obtained, so a sign-out made elsewhere is
  // noticed while another holder is at work.
  EXPECT_EQ(last_seen_signed_out_at.load(), 1234567);
  EXPECT_EQ(stored()->refresh_token, kOldToken);
  EXPECT_TRUE(fs::exists(dir / "device.lock"));  // the other holder's file is left alone
}

// Sign-out tells the service, removes the record and raises the marker. A failed logout request
// must not keep the user signed in on this device.
TEST_F(SigninFlows, SignOutWithRecordLogsOutClearsAndRaisesMarker) {
  put_record();
  serve({{"/api/auth/logout", reply_text(500, "")}});  // the logout's outcome is ignored
  auto before = now_unix_millis();
  auto ctx = context();
  auto out = sign_out_everywhere(ctx);
  ASSERT_TRUE(out);
  // The returned value tells whether there was a record to sign out; the test without one expects
  // false.
  EXPECT_TRUE(*out);
  EXPECT_FALSE(stored());
  auto reqs = requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["path"], "/api/auth/logout");
  // Compared as text, so the order of the keys matters as well.
  EXPECT_EQ(reqs[0]["body"], R"({"everywhere":true,"refreshToken":")" + kOldToken + "\"}");
  EXPECT_GE(read_signed_out_at(signin()), before);
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST_F(SigninFlows, SignOutWithoutRecordOrNetworkStillRaisesMarker) {
  auto ctx = context();
  auto out = sign_out_everywhere(ctx);
  ASSERT_TRUE(out);
  EXPECT_FALSE(*out);
  EXPECT_GT(read_signed_out_at(signin()), 0);
  put_record();  // a record and no service: still signed out
  auto second = sign_out_everywhere(ctx);
  ASSERT_TRUE(second);
  EXPECT_TRUE(*second);
  EXPECT_FALSE(stored());
}

// The marker has to grow with each sign-out, even if the clock is behind the stored value. It
// becomes the current time or the old value plus one, whichever is larger: from a value 10,000
// seconds ahead, two sign-outs give future + 1 and future + 2.
TEST_F(SigninFlows, MarkerIsRaisedAboveAFutureOrEqualValue) {
  fs::create_directories(dir);
  const std::int64_t future = now_unix_millis() + 10'000'000;
  std::ofstream(dir / "signed-out-at") << future;
  auto ctx = context();
  // This checks that the call succeeded, not the value inside, which is false here because no
  // record exists.
  ASSERT_TRUE(sign_out_everywhere(ctx));
  EXPECT_EQ(read_signed_out_at(signin()), future + 1);
  ASSERT_TRUE(sign_out_everywhere(ctx));
  EXPECT_EQ(read_signed_out_at(signin()), future + 2);
  // Text that is not a number counts as no earlier value, so the clock decides again.
  std::ofstream(dir / "signed-out-at", std::ios::trunc) << "garbage";
  auto before = now_unix_millis();
  ASSERT_TRUE(sign_out_everywhere(ctx));
  EXPECT_GE(read_signed_out_at(signin()), before);
}

// A failed sign-out must change nothing: the record stays and no marker appears. Since a failed
// removal leaves no marker, the marker is written only once the record is gone.
TEST_F(SigninFlows, SignOutFailures) {
  put_record();
  hold_lock_elsewhere();
  auto ctx = context();
  auto busy = sign_out_everywhere(ctx);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().text(), "busy");
  EXPECT_FALSE(fs::exists(dir / "signed-out-at"));
  EXPECT_TRUE(stored());
  // Frees the lock by hand, so that the second attempt gets as far as the store.
  fs::remove(dir / "device.lock");
  store.fail_remove = true;
  auto no_vault = sign_out_everywhere(ctx);
  ASSERT_FALSE(no_vault);
  EXPECT_EQ(no_vault.error().text(), "no-vault");
  EXPECT_FALSE(fs::exists(dir / "signed-out-at"));
  EXPECT_TRUE(stored());
}

// Minting takes two requests: the access token buys a ticket, and the ticket is exchanged for a
// session whose user id and refresh token become the record.
TEST_F(SigninFlows, MintStoresTheSessionOfTheExchangedTicket) {
  serve({{"/api/sso/ticket", ticket_ok()},
         {"/api/sso/client-session",
          reply(200, {{"user", {{"id", "u-7"}}}, {"token", "t"}, {"refreshToken", kNewToken}})}});
  auto ctx = context();
  ASSERT_TRUE(mint_with(ctx, " access with spaces "));
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->user_id, "u-7");
  EXPECT_EQ(stored()->refresh_token, kNewToken);
  auto reqs = requests();
  ASSERT_EQ(reqs.size(), 2u);
  // Blank space is trimmed just to detect an empty token. The token itself is sent unchanged,
  // hence the two spaces after "Bearer".
  EXPECT_EQ(reqs[0]["authorization"], "Bearer  access with spaces ");
  EXPECT_EQ(reqs[1]["body"], json({{"ticket", kTicket}}).dump());
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

// Adopting starts at the exchange, because the caller already has a ticket, so a single request is
// expected.
TEST_F(SigninFlows, AdoptExchangesTheGivenTicket) {
  serve({{"/api/sso/client-session",
          reply(200, {{"user", {{"id", "u-8"}}}, {"token", ""}, {"refreshToken", kNewToken}})}});
  auto ctx = context();
  ASSERT_TRUE(adopt_with(ctx, "handed-over-ticket-1"));
  EXPECT_EQ(stored()->user_id, "u-8");
  EXPECT_EQ(paths(), std::vector<std::string>{"/api/sso/client-session"});
}

// A job that must fail. With mint set the argument is an access token for mint_with; otherwise it
// is a ticket for adopt_with.
struct JobCase {
  const char* name;
  bool mint;
  std::string argument;
  json script;
  std::string error;
};
void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

class JobFailures : public SigninFlows, public ::testing::WithParamInterface<JobCase> {};

TEST_P(JobFailures, ReplyTextAndNothingStored) {
  const auto& c = GetParam();
  serve(c.script);
  auto ctx = context();
  auto out = c.mint ? mint_with(ctx, c.argument) : adopt_with(ctx, c.argument);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), c.error);
  EXPECT_FALSE(stored());
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

// Built at start-up from kNewToken. Objects at namespace scope in one file are initialised from
// top to bottom, so that constant has to stay above this one.
const json kSession =
    reply(200, {{"user", {{"id", "u-1"}}}, {"token", "t"}, {"refreshToken", kNewToken}});

// The first row includes U+3000, a wide space outside ASCII that counts as blank too. A ticket of
// 15 bytes in a reply is too short and gives "bad-reply", whereas a ticket passed to adopt_with is
// not measured: "t" reaches the exchange. A user id must be a string, so the number 5 is a bad
// reply. A session whose refresh token cannot form a record ends as "no-vault".
INSTANTIATE_TEST_SUITE_P(
    Table, JobFailures,
    ::testing::Values(
        JobCase{"blank_access", true, " \t\u3000", json::object(), "bad-token"},
        JobCase{"blank_ticket", false, "  ", json::object(), "bad-ticket"},
        JobCase{"ticket_500", true, "a", {{"/api/sso/ticket", reply_text(500, "")}}, "unavailable"},
        JobCase{"ticket_15_bytes",
                true,
                "a",
                {{"/api/sso/ticket", reply(200, {{"ticket", "123456789012345"}})}},
                "bad-reply"},
        JobCase{
            "exchange_403",
            true,
            "a",
            {{"/api/sso/ticket", ticket_ok()}, {"/api/sso/client-session", reply_text(403, "")}},
            "refused"},
        JobCase{"exchange_user_id_number",
                false,
                "t",
                {{"/api/sso/client-session",
                  reply(200, {{"user", {{"id", 5}}}, {"token", ""}, {"refreshToken", kNewToken}})}},
                "bad-reply"},
        JobCase{"session_token_invalid",
                false,
                "t",
                {{"/api/sso/client-session",
                  reply(200, {{"user", {{"id", "u"}}}, {"token", ""}, {"refreshToken", ""}})}},
                "no-vault"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SigninFlows, BlankAccessTakesNoLockAndSendsNothing) {
  serve(json::object());
  auto ctx = context();
  EXPECT_FALSE(mint_with(ctx, "   "));
  // The lock file lives in this directory, so its absence shows that the blank check comes before
  // any locking.
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(requests().empty());
}

TEST_F(SigninFlows, JobsWaitForTheLockThenGiveBusy) {
  hold_lock_elsewhere();
  // The service would answer the exchange, so an empty request log can only mean that the job
  // stopped at the lock.
  serve({{"/api/sso/client-session", kSession}});
  auto ctx = context();
  // The steady clock is not moved by changes to the system time, which could make the wait look
  // shorter than it was.
  const auto began = std::chrono::steady_clock::now();
  auto out = adopt_with(ctx, "ticket");
  ASSERT_FALSE(out);
  EXPECT_GE(std::chrono::steady_clock::now() - began, ctx.lock_timeout);  // it waited its turn
  EXPECT_EQ(out.error().text(), "busy");
  EXPECT_TRUE(requests().empty());
}

// Each step that takes the device lock, with its outcome as text ("ok" when it went through).
struct LockStep {
  const char* name;
  std::function<std::string(SigninContext&)> run;
};
void PrintTo(const LockStep& c, std::ostream* os) { *os << c.name; }

// Brings the differing result types of the flows to one text. The branch must be chosen at compile
// time, because OwnSigninReason is an enum without a text() member and the other call would not
// compile for it. The value of a successful result is ignored.
template <typename T, typename E>
std::string outcome(const std::expected<T, E>& result) {
  if (result) return "ok";
  if constexpr (std::is_same_v<E, OwnSigninReason>) {
    return std::string(reason_text(result.error()));
  } else {
    return result.error().text();
  }
}

const LockStep kLockSteps[] = {
    {"SignOut", [](SigninContext& c) { return outcome(sign_out_everywhere(c)); }},
    {"Mint", [](SigninContext& c) { return outcome(mint_with(c, "access")); }},
    {"Adopt", [](SigninContext& c) { return outcome(adopt_with(c, kTicket)); }},
    {"Resume",
     [](SigninContext& c) {
       return outcome(resume_shared_session(c, "https://app.tilvo.example/app/yq-korvane"));
     }},
};

// A sign-in directory that the user named (TILVO_SIGNIN_DIR), made beforehand with `mode`.
class UserNamedDir : public SigninFlows, public ::testing::WithParamInterface<LockStep> {
 protected:
  // The script answers every request that the steps in kLockSteps can make, so a step that fails
  // does so because of the directory. chmod follows mkdir because the umask may have narrowed the
  // mode. Callers must check HasFatalFailure, since ASSERT leaves only this function.
  void make_named_dir(mode_t mode) {
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
    put_record();
    serve({{"/api/auth/refresh", refresh_ok()},
           {"/api/sso/ticket", ticket_ok()},
           {"/api/sso/client-session", kSession},
           {"/api/auth/logout", reply(200, json::object())}});
  }
  mode_t mode() const {
    struct stat st {};
    EXPECT_EQ(::lstat(dir.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // The step's outcome and what it wrote on the standard error stream.
  std::pair<std::string, std::string> run_step() {
    auto ctx = context(Naming::User);
    ::testing::internal::CaptureStderr();
    std::string result = GetParam().run(ctx);
    // Fetching the text also ends the capture. Leaving without it would keep the error stream
    // redirected for later tests.
    return {result, ::testing::internal::GetCapturedStderr()};
  }
};

TEST_P(UserNamedDir, OwnerOnlyWritableIsUsedAndKeepsItsMode) {
  // Others may read and enter this directory but not write to it, which is enough for a place the
  // user chose. Its mode is the user's decision and must not be tightened.
  make_named_dir(0755);
  if (HasFatalFailure()) return;
  const auto [result, log] = run_step();
  EXPECT_EQ(result, "ok");
  EXPECT_EQ(log, "");
  EXPECT_EQ(mode(), 0755u);
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
  EXPECT_FALSE(requests().empty());
}

// A writable directory gives the same "busy" as a held lock, so the log line is what tells a user
// the true reason. The refusal comes before the lock file is created and before any request, which
// is why the directory stays empty and the record unchanged.
TEST_P(UserNamedDir, GroupWritableIsRefusedBusyAndLeftAsItWas) {
  make_named_dir(0775);
  if (HasFatalFailure()) return;
  const auto record_before = stored();
  const auto [result, log] = run_step();
  EXPECT_EQ(result, "busy");
  EXPECT_EQ(log,
            "[tilvo-signin] busy: the sign-in directory is writable by group or others; "
            "refusing to use it (" +
                dir.string() + ")\n");
  EXPECT_EQ(mode(), 0775u);
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_TRUE(requests().empty());
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->refresh_token, record_before->refresh_token);
}

// Runs both tests for each entry of kLockSteps, so a new flow that takes the lock is covered by
// adding it to that list.
INSTANTIATE_TEST_SUITE_P(Steps, UserNamedDir, ::testing::ValuesIn(kLockSteps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
