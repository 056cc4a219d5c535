// The command road end to end in real windows: grant table by window label and committed
// origin, dispatch to the handler or the core sets, exactly-once answers, events.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "app_fixture.h"
#include "page_server.h"
#include "runtime/runtime.h"

namespace {

using namespace std::chrono_literals;
using fw::Json;
using fw::WebviewUrl;
using fw::WindowOptions;

// Builds one grant for the window `main` and for labels that start with `granted-`. Without a
// pattern the origin keeps its default kind, which serves as the local one here; with a pattern
// the grant covers remote pages that match it.
fw::acl::CommandGrant grant(std::optional<std::string> remote_pattern) {
  fw::acl::CommandGrant g;
  g.windows.push_back(*fw::acl::LabelGlob::compile("main"));
  g.windows.push_back(*fw::acl::LabelGlob::compile("granted-*"));
  if (remote_pattern) {
    g.origin.kind = fw::acl::GrantOrigin::Kind::Remote;
    g.origin.pattern = *fw::url::UrlPattern::compile(*remote_pattern);
  }
  return g;
}

// Every key is granted to "main" and "granted-*" on the local origin and on `server`.
fw::AppContext granted_context(const PageServer& server, const std::vector<std::string>& keys,
                               std::map<std::string, std::string> assets = {}) {
  // The server's URL includes its port, so a second PageServer on the same address is a different
  // origin and gets nothing from these grants.
  auto ctx = test_context(std::move(assets));
  for (auto& k : keys)
    ctx.authority.grants.allowed[k] = {grant(std::nullopt), grant(server.url(""))};
  // With this set, the application's own commands are judged by the table even when a local page
  // calls them. The test for an application without a manifest turns it off again.
  ctx.authority.has_app_manifest = true;
  return ctx;
}

// The URL is marked as external whatever it holds. A test that wants a page from the bundled
// assets replaces `url` afterwards with `WebviewUrl::app`.
WindowOptions window(const std::string& label, const std::string& url) {
  WindowOptions o;
  o.label = label;
  o.url = WebviewUrl{WebviewUrl::Kind::External, url};
  return o;
}

// A page that runs `calls` (a JS array of [name, args]) through the page API in order and
// POSTs [{ok, value|error}] to /result.
std::string calls_page(const PageServer& server, const std::string& calls) {
  // Each call is awaited before the next one starts, so entry i of the report belongs to call i.
  // The catch turns a rejection into an entry of its own, which lets the later calls still run.
  // One call that is never answered would hold back the whole report. The report goes to `server`
  // wherever the page itself was loaded from.
  return "<!doctype html><script>(async () => { const out = []; for (const [c, a] of " + calls +
         ") { try { out.push({ok: true, value: await window.__SHELL__.core.invoke(c, a)}); } "
         "catch (e) { out.push({ok: false, error: String(e)}); } }" +
         report_js(server.url("/result"), "out") + "})();</script>";
}

// A timeout gives a JSON string instead of an array, so the callers' checks fail with a readable
// text. The body is removed from the server when taken, so the next call waits for the next
// report.
Json wait_result(PageServer& server) {
  auto body = server.wait_post("/result");
  if (!body) return Json("no result");
  return Json::parse(*body);
}

// Each branch answers, or fails to answer, in a different way. Returning true means the command
// was taken; false leaves it to the framework, which then tells the page that the command was not
// found.
bool test_handler(fw::Invoke& inv) {
  const std::string& c = inv.command;
  if (c == "echo") {
    inv.responder.resolve(Json{{"args", inv.body.json()}, {"window", inv.window.label()}});
  } else if (c == "fail") {
    inv.responder.reject("nope");
  } else if (c == "throws") {
    // The responder has not been used at this point, so the page's answer has to be made from the
    // exception; the test looks for its text in the rejection.
    throw std::runtime_error("kaput");
  } else if (c == "twice") {
    // Only the first answer may reach the page, which therefore sees the value 1 and no error.
    inv.responder.resolve(1);
    inv.responder.resolve(2);
    inv.responder.reject("three");
  } else if (c == "drops") {
    // taken, never answered
  } else if (c == "raw") {
    // A body that did not arrive as raw bytes yields an empty array, which the test tells apart
    // from the three bytes it sent.
    auto bytes = inv.body.is_raw() ? inv.body.raw_bytes() : std::vector<std::uint8_t>{};
    inv.responder.resolve(Json(bytes));
  } else if (c == "args_error") {
    auto text = inv.args().required_string("text");
    if (!text)
      inv.responder.reject(text.error());
    else
      inv.responder.resolve(*text);
  } else if (c == "async") {
    // The call must outlive this function, so it is moved out of `inv` into shared ownership,
    // which also keeps the lambda copyable. After this line `inv` no longer holds the call and
    // must not be answered here.
    auto moved = std::make_shared<fw::Invoke>(std::move(inv));
    fw::runtime::spawn([moved] {
      bool off_main = !fw::main_thread::is_current();
      auto url = moved->window.current_url();  // waits for the main thread
      moved->responder.resolve(Json{{"off_main", off_main}, {"url", url.value_or("")}});
    });
  } else {
    return false;
  }
  return true;
}

TEST(CommandRoad, GrantedCallsAreAnsweredExactlyOnce) {
  PageServer server;
  server.page("/", calls_page(server, R"([
      ["echo", {"a": 1}], ["fail", {}], ["throws", {}], ["twice", {}], ["drops", {}],
      ["raw", new Uint8Array([1, 2, 255])], ["args_error", {"text": 5}], ["async", {}],
      ["unknown", {}], ["not_granted", {}], ["ECHO", {}]])"));
  // Counts the calls that got past the table although they had no grant. It is atomic so that the
  // count holds whichever thread runs the handler.
  std::atomic<int> not_granted_reached{0};
  auto handler = [&](fw::Invoke& inv) {
    if (inv.command == "not_granted" || inv.command == "ECHO") not_granted_reached++;
    return test_handler(inv);
  };
  // `unknown` is granted but has no handler, so its error must come from dispatch and not from the
  // table. `not_granted` and `ECHO` are left out; the latter shows that the grant for `echo` does
  // not cover another spelling.
  auto keys = std::vector<std::string>{"echo", "fail",       "throws", "twice",  "drops",
                                       "raw",  "args_error", "async",  "unknown"};
  auto r = run_app(granted_context(server, keys), handler, [&](fw::AppHandle app) {
    ASSERT_TRUE(app.build_window(window("main", server.url("/"))).has_value());
    Json out = wait_result(server);
    ASSERT_TRUE(out.is_array()) << out.dump();
    // Getting all eleven entries already shows that `throws` and `drops` were answered, since the
    // page waits for each call in turn.
    ASSERT_EQ(out.size(), 11u) << out.dump();
    EXPECT_EQ(out[0], (Json{{"ok", true}, {"value", {{"args", {{"a", 1}}}, {"window", "main"}}}}));
    EXPECT_EQ(out[1], (Json{{"ok", false}, {"error", "nope"}}));
    EXPECT_FALSE(out[2]["ok"].get<bool>());
    EXPECT_NE(out[2]["error"].get<std::string>().find("kaput"), std::string::npos);
    EXPECT_EQ(out[3], (Json{{"ok", true}, {"value", 1}}));
    // The handler took this call and let it go, so the rejection comes from the responder at the
    // end of its life.
    EXPECT_FALSE(out[4]["ok"].get<bool>());
    EXPECT_NE(out[4]["error"].get<std::string>().find("dropped"), std::string::npos);
    EXPECT_EQ(out[5], (Json{{"ok", true}, {"value", {1, 2, 255}}}));
    EXPECT_FALSE(out[6]["ok"].get<bool>());
    EXPECT_NE(out[6]["error"].get<std::string>().find("`text`"), std::string::npos);
    EXPECT_EQ(out[7],
              (Json{{"ok", true}, {"value", {{"off_main", true}, {"url", server.url("/")}}}}));
    // The next three errors keep two cases apart: a granted command that nobody handles is not
    // found, while one without a grant is refused before any handler sees it.
    EXPECT_EQ(out[8], (Json{{"ok", false}, {"error", "Command unknown not found"}}));
    EXPECT_EQ(out[9], (Json{{"ok", false}, {"error", "Command not_granted not allowed by ACL"}}));
    EXPECT_EQ(out[10], (Json{{"ok", false}, {"error", "Command ECHO not allowed by ACL"}}));
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(not_granted_reached.load(), 0);
}

TEST(CommandRoad, WindowLabelAndOriginDecide) {
  PageServer server, foreign;
  std::string page = calls_page(server, R"([["echo", {}]])");
  server.page("/", page);
  // The foreign page reports to `server` too, so the loop below waits in one place whichever page
  // was loaded.
  foreign.page("/", calls_page(server, R"([["echo", {}]])"));
  struct Case {
    std::string label;
    std::string where;  // "remote", "local", "foreign"
    bool allowed;
  };
  // Label and origin must both match. `granted-7` passes through the glob, `MAIN` fails because
  // case counts, and `main` on the foreign server fails although only the port differs.
  const Case cases[] = {
      {"main", "remote", true},   {"granted-7", "remote", true}, {"other", "remote", false},
      {"MAIN", "remote", false},  {"main", "local", true},       {"other", "local", false},
      {"main", "foreign", false},
  };
  // The same page is also bundled as an asset, so the local cases make the identical call from the
  // application's own origin.
  auto r = run_app(granted_context(server, {"echo"}, {{"/index.html", page}}), test_handler,
                   [&](fw::AppHandle app) {
                     // Keeps the loop alive while the windows under test come and go.
                     ASSERT_TRUE(app.build_window(window("holder", server.url("/none"))));
                     for (auto& c : cases) {
                       WindowOptions o = window(
                           c.label, c.where == "foreign" ? foreign.url("/") : server.url("/"));
                       if (c.where == "local") o.url = WebviewUrl::app("index.html");
                       auto w = app.build_window(o);
                       ASSERT_TRUE(w.has_value()) << w.error();
                       // Taking the report here ties it to this case, as no other window under
                       // test is open and `holder` loads a path without a page.
                       Json out = wait_result(server);
                       ASSERT_TRUE(out.is_array()) << c.label << " " << c.where;
                       EXPECT_EQ(out[0]["ok"].get<bool>(), c.allowed)
                           << c.label << " " << c.where << " " << out.dump();
                       if (!c.allowed) {
                         EXPECT_EQ(out[0]["error"], "Command echo not allowed by ACL");
                       }
                       // Several cases use the label `main`, so each window is closed before the
                       // next one is built.
                       ASSERT_TRUE(w->close());
                     }
                   });
  ASSERT_TRUE(r.has_value());
}

// Without a permission manifest of the application's own, its commands pass from local pages
// in any window; remote pages and the framework's own commands are still judged by the table.
TEST(CommandRoad, NoAppManifestLetsLocalPagesCallAppCommands) {
  PageServer server;
  const std::string calls = R"([["echo", {}], ["plugin:app|version", {}]])";
  server.page("/", calls_page(server, calls));
  // No key is granted at all, so whatever passes does so without the table.
  auto ctx = granted_context(server, {}, {{"/index.html", calls_page(server, calls)}});
  // The context helper has switched this on, so it must be cleared before the context is moved
  // into the application.
  ctx.authority.has_app_manifest = false;
  auto r = run_app(std::move(ctx), test_handler, [&](fw::AppHandle app) {
    ASSERT_TRUE(app.build_window(window("holder", server.url("/none"))));
    WindowOptions local = window("other", "");
    local.url = WebviewUrl::app("index.html");
    auto w = app.build_window(local);
    ASSERT_TRUE(w.has_value()) << w.error();
    Json out = wait_result(server);
    ASSERT_TRUE(out.is_array()) << out.dump();
    EXPECT_TRUE(out[0]["ok"].get<bool>()) << out.dump();
    // The local page could call `echo` a moment ago, but a command with the `plugin:` prefix still
    // needs an entry in the table.
    EXPECT_EQ(out[1]["error"], "Command plugin:app|version not allowed by ACL");
    ASSERT_TRUE(w->close());
    auto remote = app.build_window(window("other-remote", server.url("/")));
    ASSERT_TRUE(remote.has_value());
    Json remote_out = wait_result(server);
    // The same call from a remote page fails, so the missing manifest frees local pages only.
    EXPECT_EQ(remote_out[0]["error"], "Command echo not allowed by ACL") << remote_out.dump();
    ASSERT_TRUE(remote->close());
  });
  ASSERT_TRUE(r.has_value());
}

// A foreign page starts navigating to a granted page and calls at once: the call is judged by
// the committed (foreign) document, not by the pending one.
TEST(CommandRoad, PendingNavigationGivesNoRights) {
  PageServer granted, foreign;
  // The two seconds keep this navigation pending while the foreign page makes its call. Without
  // the delay the granted document might be committed first, and the call would rightly pass.
  granted.page("/slow", "<!doctype html><p>slow</p>", 2000ms);
  // The answer leaves by a beacon, which outlives the document. (A navigation of its own
  // would race the pending one, which WebKit may let win.)
  foreign.page("/", "<!doctype html><script>location.href = '" + granted.url("/slow") +
                        "'; window.__SHELL__.core.invoke('echo', {}).then(r => 'passed', e => "
                        "'refused: ' + e).then(r => navigator.sendBeacon('" +
                        foreign.url("/report") + "', r));</script>");
  std::atomic<int> reached{0};
  // The window label `main` and the command are both granted, and so is the pending page's origin.
  // Only the origin of the document that is still shown can cause the refusal.
  auto r = run_app(
      granted_context(granted, {"echo"}),
      [&](fw::Invoke& inv) {
        reached++;
        return test_handler(inv);
      },
      [&](fw::AppHandle app) {
        ASSERT_TRUE(app.build_window(window("main", foreign.url("/"))).has_value());
        EXPECT_EQ(foreign.wait_post("/report"), "refused: Command echo not allowed by ACL");
      });
  ASSERT_TRUE(r.has_value());
  // The report alone shows what the page was told; the counter shows that the handler did not run
  // either.
  EXPECT_EQ(reached.load(), 0);
}

TEST(CoreCommands, AppIdentityAndUnsupportedSets) {
  PageServer server;
  // The calls are checked by position further down, so a new one belongs at the end or all later
  // indexes shift.
  server.page("/", calls_page(server, R"([
      ["plugin:app|framework_version", {}], ["plugin:app|name", {}], ["plugin:app|version", {}],
      ["plugin:app|identifier", {}], ["plugin:app|supports_multiple_windows", {}],
      ["plugin:window|is_visible", {}], ["plugin:window|title", {}],
      ["plugin:window|get_all_windows", {}], ["plugin:path|join", {"paths": ["/a", "b/../c"]}],
      ["plugin:path|basename", {"path": "/x/y.txt", "ext": ".txt"}],
      ["plugin:path|extname", {"path": "/x/y.tar.gz"}],
      ["plugin:webview|get_all_webviews", {}],
      ["plugin:menu|new", {}], ["plugin:window|activity_name", {}],
      ["plugin:window|no_such_thing", {}], ["plugin:window|set_title", {"title": "x"}]])"));
  // Holds every command called above except `plugin:window|set_title`, which is thereby the one
  // call the table refuses. `no_such_thing` is granted on purpose, so that it gets as far as the
  // search for a command.
  std::vector<std::string> keys = {"plugin:app|framework_version",
                                   "plugin:app|name",
                                   "plugin:app|version",
                                   "plugin:app|identifier",
                                   "plugin:app|supports_multiple_windows",
                                   "plugin:window|is_visible",
                                   "plugin:window|title",
                                   "plugin:window|get_all_windows",
                                   "plugin:path|join",
                                   "plugin:path|basename",
                                   "plugin:path|extname",
                                   "plugin:webview|get_all_webviews",
                                   "plugin:menu|new",
                                   "plugin:window|activity_name",
                                   "plugin:window|no_such_thing"};
  std::atomic<int> handler_calls{0};
  auto r = run_app(
      granted_context(server, keys),
      [&](fw::Invoke&) {
        // The count, not the return value, is what matters here: a core command that leaked to the
        // application would raise it.
        handler_calls++;
        return false;
      },
      [&](fw::AppHandle app) {
        auto o = window("main", server.url("/"));
        // Read back by the `plugin:window|title` call, which is entry 6.
        o.title = "Core";
        ASSERT_TRUE(app.build_window(o).has_value());
        Json out = wait_result(server);
        ASSERT_EQ(out.size(), 16u) << out.dump();
        // A failed call has no `value`, which reads as null here, so the comparison fails and
        // names the entry.
        auto value = [&](int i) { return out[i]["value"]; };
        EXPECT_EQ(value(0), fw::kFrameworkVersion);
        EXPECT_EQ(value(1), "Fixture");
        EXPECT_EQ(value(2), "2.3.4");
        EXPECT_EQ(value(3), "example.fixture.app");
        EXPECT_EQ(value(4), true);
        EXPECT_EQ(value(5), true);
        EXPECT_EQ(value(6), "Core");
        EXPECT_EQ(value(7), Json::array({"main"}));
        // `/a` and `b/../c` join to `/a/b/../c`, and the `..` then removes `b`. In the next two,
        // `y.txt` loses the given `.txt`, and `y.tar.gz` yields only its last extension, without
        // the dot.
        EXPECT_EQ(value(8), "/a/c");
        EXPECT_EQ(value(9), "y");
        EXPECT_EQ(value(10), "gz");
        EXPECT_EQ(value(11), Json::parse(R"([{"label":"main","windowLabel":"main"}])"));
        // Three refusals stay distinct: a known command this system lacks, a granted name that
        // does not exist, and a command without a grant.
        EXPECT_EQ(out[12]["error"], "Command plugin:menu|new is not supported on this system");
        EXPECT_EQ(out[13]["error"],
                  "Command plugin:window|activity_name is not supported on this system");
        EXPECT_EQ(out[14]["error"], "Command plugin:window|no_such_thing not found");
        EXPECT_EQ(out[15]["error"], "Command plugin:window|set_title not allowed by ACL");
      });
  ASSERT_TRUE(r.has_value());
  // Core commands never reach the application's handler, not even unknown ones.
  EXPECT_EQ(handler_calls.load(), 0);
}

TEST(Events, EmitReachesListeningPagesUntilTheyUnlisten) {
  PageServer server;
  // The page reports ready only once its listen call has succeeded. On the first ping it posts the
  // event, stops listening, and reports that as well once it is done.
  server.page("/listen",
              "<!doctype html><script>(async () => { const un = await "
              "window.__SHELL__.event.listen('tilvo://ping', e => {" +
                  report_js(server.url("/got"), "e") + " if (e.payload.n === 1) un().then(() => {" +
                  report_js(server.url("/unlistened"), "true") + "}); }); " +
                  report_js(server.url("/ready"), "true") + "})();</script>");
  server.page("/quiet",
              "<!doctype html><script>" + report_js(server.url("/ready"), "true") + "</script>");
  std::vector<std::string> keys = {"plugin:event|listen", "plugin:event|unlisten"};
  auto r = run_app(granted_context(server, keys), nullptr, [&](fw::AppHandle app) {
    ASSERT_TRUE(app.build_window(window("main", server.url("/listen"))).has_value());
    ASSERT_TRUE(app.build_window(window("granted-2", server.url("/quiet"))).has_value());
    // Both pages post to the same path and each wait removes one body, so two waits mean that both
    // pages are ready, in whichever order they loaded.
    ASSERT_TRUE(server.wait_post("/ready").has_value());
    ASSERT_TRUE(server.wait_post("/ready").has_value());
    // This event has no listener and goes out first. If it were delivered anyway, the body read
    // below would carry the wrong name and `n` 0.
    ASSERT_TRUE(app.emit("tilvo://other", Json{{"n", 0}}));
    ASSERT_TRUE(app.emit("tilvo://ping", Json{{"n", 1}}));
    auto got = server.wait_post("/got");
    ASSERT_TRUE(got.has_value());
    auto j = Json::parse(*got);
    EXPECT_EQ(j["event"], "tilvo://ping");
    EXPECT_EQ(j["payload"], (Json{{"n", 1}}));
    // The second ping may go out only after the page has confirmed that it stopped listening; sent
    // earlier, it could still arrive rightfully.
    ASSERT_TRUE(server.wait_post("/unlistened").has_value());
    ASSERT_TRUE(app.emit("tilvo://ping", Json{{"n", 2}}));
    // Nothing should come, so a passing run waits for the whole timeout; hence a shorter one than
    // the default.
    EXPECT_FALSE(server.wait_post("/got", 1500ms).has_value());
  });
  ASSERT_TRUE(r.has_value());
}

// A payload given as JSON text reaches a listening page as written, keys in their order; a
// Json object's keys come sorted. Text that is not one JSON value is refused.
TEST(Events, JsonTextPayloadKeepsItsKeyOrder) {
  PageServer top;
  top.page("/",
           "<!doctype html><script>"
           "window.__SHELL__.event.listen('fixture://ev', function (e) {" +
               report_js(top.url("/ev"), "JSON.stringify(e.payload)") + "}).then(function () {" +
               report_js(top.url("/listening"), "true") + "});</script>");
  auto r = run_app(granted_context(top, {"plugin:event|listen"}), nullptr, [&](fw::AppHandle app) {
    ASSERT_TRUE(app.build_window(window("main", top.url("/"))).has_value());
    // An event sent before the page listens would be missed, so the test waits for the page's word
    // first.
    ASSERT_TRUE(top.wait_post("/listening").has_value());

    ASSERT_TRUE(app.emit_json_text("fixture://ev", R"({"received":5,"total":0,"percent":-1})"));
    auto text = top.wait_post("/ev");
    ASSERT_TRUE(text.has_value());
    // The page turns the payload into text and the report wraps that text in JSON once more.
    // Parsing removes only the outer layer, so the comparison sees the page's own key order.
    EXPECT_EQ(Json::parse(*text).get<std::string>(), R"({"received":5,"total":0,"percent":-1})");

    // Written with `zeta` first, yet it arrives with `alpha` first, because the object sorts its
    // keys before any text is made.
    ASSERT_TRUE(app.emit("fixture://ev", Json{{"zeta", 1}, {"alpha", 2}}));
    text = top.wait_post("/ev");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(Json::parse(*text).get<std::string>(), R"({"alpha":2,"zeta":1})");

    // Empty text, an object cut short, a value followed by script and two values in a row: in the
    // last two a valid value comes first, so the whole text has to be checked, not just its start.
    for (const char* bad : {"", "{\"a\":1", "1;alert(1)", "{} {}"}) {
      auto st = app.emit_json_text("fixture://ev", bad);
      ASSERT_FALSE(st.has_value()) << bad;
      EXPECT_EQ(st.error(), "event payload is not JSON");
    }
  });
  ASSERT_TRUE(r.has_value());
}

TEST(Events, ListeningNeedsTheGrant) {
  PageServer server;
  server.page("/",
              "<!doctype html><script>window.__SHELL__.event.listen('x', () => {}).then("
              "() => {" +
                  report_js(server.url("/result"), "'listening'") + "}, e => {" +
                  report_js(server.url("/result"), "String(e)") + "});</script>");
  auto r =
      run_app(granted_context(server, {"plugin:event|listen"}), nullptr, [&](fw::AppHandle app) {
        // The server's origin is granted, but this label is neither `main` nor one that starts
        // with `granted-`, so the label alone decides.
        ASSERT_TRUE(app.build_window(window("tilvo-game", server.url("/"))).has_value());
        EXPECT_EQ(wait_result(server), "Command plugin:event|listen not allowed by ACL");
      });
  ASSERT_TRUE(r.has_value());
}

}  // namespace
