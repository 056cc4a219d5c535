// Real windows under X with a window manager: window operations, committed URLs, navigation
// results, the offline switch, the local origin and the loop's end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <utility>

#include "app_fixture.h"
#include "page_server.h"

namespace fw {
// Failed checks show the status by its number, the one a page shows.
void PrintTo(WebErrorStatus status, std::ostream* os) { *os << std::to_underlying(status); }
}  // namespace fw

namespace {

using namespace std::chrono_literals;
using fw::Json;
using fw::WebErrorStatus;
using fw::WebviewUrl;
using fw::Window;
using fw::WindowOptions;

// The label feeds the title too: "main" gives "t-main", which the getter test compares literally.
// The 640x480 size is also the starting size that the X geometry test waits for, so a change here
// must be made there as well.
WindowOptions remote(const std::string& label, const std::string& url) {
  WindowOptions o;
  o.label = label;
  o.url = WebviewUrl{WebviewUrl::Kind::External, url};
  o.title = "t-" + label;
  o.width = 640;
  o.height = 480;
  return o;
}

// Each change goes through a setter and is read back through its getter. Maximizing and fullscreen
// are polled, since the window manager carries them out in its own time; title, visibility and
// decorations are read at once, so those must be right as soon as the setter returns.
TEST(WindowOps, StateChangesAreVisibleThroughTheGetters) {
  PageServer server;
  server.page("/", "<!doctype html><p>plain</p>");
  auto r = run_app(test_context(), nullptr, [&](fw::AppHandle app) {
    auto w = app.build_window(remote("main", server.url("/")));
    ASSERT_TRUE(w.has_value()) << w.error();
    EXPECT_EQ(w->label(), "main");
    EXPECT_EQ(w->webview_label(), "main");
    ASSERT_TRUE(app.get_window("main").has_value());
    EXPECT_FALSE(app.get_window("other").has_value());

    EXPECT_EQ(w->title().value(), "t-main");
    ASSERT_TRUE(w->set_title("renamed"));
    EXPECT_EQ(w->title().value(), "renamed");

    ASSERT_TRUE(w->maximize());
    // The fallback is picked so that a failing getter counts as "not there yet". Waiting for true
    // uses value_or(false), and waiting for false negates value_or(true), so an error cannot
    // satisfy either wait.
    EXPECT_TRUE(eventually([&] { return w->is_maximized().value_or(false); }));
    ASSERT_TRUE(w->unmaximize());
    EXPECT_TRUE(eventually([&] { return !w->is_maximized().value_or(true); }));

    ASSERT_TRUE(w->set_fullscreen(true));
    EXPECT_TRUE(eventually([&] { return w->is_fullscreen().value_or(false); }));
    ASSERT_TRUE(w->set_fullscreen(false));
    EXPECT_TRUE(eventually([&] { return !w->is_fullscreen().value_or(true); }));

    EXPECT_TRUE(w->is_visible().value());
    ASSERT_TRUE(w->hide());
    EXPECT_FALSE(w->is_visible().value());
    ASSERT_TRUE(w->show());
    EXPECT_TRUE(w->is_visible().value());

    ASSERT_TRUE(w->set_decorations(false));
    EXPECT_FALSE(w->is_decorated().value());
    ASSERT_TRUE(w->set_decorations(true));
    EXPECT_TRUE(w->is_decorated().value());

    EXPECT_TRUE(w->set_inner_size(500, 400));
    EXPECT_TRUE(w->center());
    // A negative width has to be refused with an error. The two calls before this one check
    // acceptance alone; the geometry they lead to is measured in the WindowManager test.
    EXPECT_FALSE(w->set_inner_size(-1, 10));

    auto hidden_options = remote("hidden", server.url("/"));
    // A window built with visible = false must be hidden from the start, and an ordinary show()
    // must be enough to reveal it.
    hidden_options.visible = false;
    auto hidden = app.build_window(hidden_options);
    ASSERT_TRUE(hidden.has_value());
    EXPECT_FALSE(hidden->is_visible().value());
    ASSERT_TRUE(hidden->show());
    EXPECT_TRUE(hidden->is_visible().value());

    // The first "main" window is still open, and get_window finds windows by label, so a second
    // build with the same label must fail with an error and not replace the first.
    auto again = app.build_window(remote("main", server.url("/")));
    ASSERT_FALSE(again.has_value());
    EXPECT_NE(again.error().find("already exists"), std::string::npos);
  });
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, 0);
}

TEST(WindowOps, FocusEventsReachTheListener) {
  PageServer server;
  server.page("/", "<!doctype html><p>plain</p>");
  auto r = run_app(test_context(), nullptr, [&](fw::AppHandle app) {
    auto a = app.build_window(remote("a", server.url("/")));
    ASSERT_TRUE(a.has_value());
    // These are atomic because the listener writes them while the waits below read them, with no
    // lock between the two.
    std::atomic<int> gained{0}, lost{0};
    ASSERT_TRUE(a->on_window_event([&](const fw::WindowEvent& e) {
      if (e.kind != fw::WindowEvent::Kind::Focused) return;
      (e.focused ? gained : lost)++;
    }));
    ASSERT_TRUE(a->focus());
    EXPECT_TRUE(eventually([&] { return a->is_focused().value_or(false); }));
    // A second window is needed to take the focus away: "a" reports Focused with e.focused false
    // once "b" is focused, which is what raises lost.
    auto b = app.build_window(remote("b", server.url("/")));
    ASSERT_TRUE(b.has_value());
    ASSERT_TRUE(b->focus());
    EXPECT_TRUE(eventually([&] { return lost.load() > 0; }));
    ASSERT_TRUE(a->focus());
    // gained may already be above zero from the first focus() call, so is_focused() is checked
    // with it to show that the focus really came back to "a".
    EXPECT_TRUE(eventually([&] { return gained.load() > 0 && a->is_focused().value_or(false); }));
  });
  ASSERT_TRUE(r.has_value()) << r.error();
}

TEST(WindowOps, ClosedWindowFailsCleanlyAndLastCloseEndsTheLoop) {
  PageServer server;
  server.page("/", "<!doctype html><p>plain</p>");
  // Declared outside the run so that a copy of the window handle outlives the loop and can be used
  // after run() has returned.
  std::optional<Window> kept;
  std::atomic<bool> destroyed{false}, close_requested{false};
  fw::Builder builder;
  builder.setup([&](fw::AppHandle& app) -> fw::Status {
    auto w = app.build_window(remote("only", server.url("/")));
    if (!w) return std::unexpected(w.error());
    kept = *w;
    (void)w->on_window_event([&](const fw::WindowEvent& e) {
      if (e.kind == fw::WindowEvent::Kind::Destroyed) destroyed = true;
      if (e.kind == fw::WindowEvent::Kind::CloseRequested) close_requested = true;
    });
    // close() is called from another thread so that setup can return and the loop can start. The
    // thread captures its own copy of the handle because w is local to setup, and mutable keeps
    // that copy non-const.
    std::thread([w = *w]() mutable { (void)w.close(); }).detach();
    return {};
  });
  auto r = builder.run(test_context());
  ASSERT_TRUE(r.has_value()) << r.error();
  // Nothing here calls exit(): closing the only window ends the loop by itself, and run() then
  // returns code 0.
  EXPECT_EQ(*r, 0);
  EXPECT_TRUE(destroyed.load());
  EXPECT_TRUE(close_requested.load());
  ASSERT_TRUE(kept.has_value());
  // The loop is gone: every operation and getter answers an error, none hangs.
  auto visible = kept->is_visible();
  ASSERT_FALSE(visible.has_value());
  EXPECT_FALSE(kept->show().has_value());
  EXPECT_FALSE(kept->current_url().has_value());
  // This thread is the one that called run(), so it covers posting from the former main thread.
  // The thread started below repeats the check from one that never ran the loop.
  EXPECT_FALSE(fw::main_thread::post([] {}));
  EXPECT_FALSE(fw::main_thread::run_sync<int>([] { return 1; }).has_value());
  std::thread other([] { EXPECT_FALSE(fw::main_thread::run_sync_void([] {})); });
  other.join();
}

// Eight threads make 200 calls each on one window while thread 0 closes it halfway. A call may
// succeed or fail, but it must return, and each one is counted in exactly one of the two counters.
TEST(WindowOps, ManyThreadsWhileTheWindowCloses) {
  PageServer server;
  server.page("/", "<!doctype html><p>plain</p>");
  std::atomic<int> answered{0}, errors{0};
  auto r = run_app(test_context(), nullptr, [&](fw::AppHandle app) {
    // The loop ends with its last window, so a second window has to stay open. Without it, closing
    // "doomed" would end the loop, and the later error would no longer be about a closed window.
    ASSERT_TRUE(app.build_window(remote("keep", server.url("/"))).has_value());
    auto w = app.build_window(remote("doomed", server.url("/")));
    ASSERT_TRUE(w.has_value());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t, w = *w]() mutable {
        for (int i = 0; i < 200; ++i) {
          // Odd threads ask for the visibility and even threads for the title, so two different
          // getters race with the close.
          bool ok = (t % 2) ? w.is_visible().has_value() : w.title().has_value();
          (ok ? answered : errors)++;
          // Thread 0 has made 101 calls by now (i = 0 to 100) and makes 99 more after its own
          // close, which is where successes and errors are both expected from.
          if (t == 0 && i == 100) (void)w.close();
        }
      });
    // The joins come first so that the close has been requested and all the counting is finished
    // before the window is asked again.
    for (auto& t : threads) t.join();
    // Once closed, it stays closed and says so.
    auto after = w->is_visible();
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error(), "the window is closed");
    EXPECT_FALSE(app.get_window("doomed").has_value());
  });
  ASSERT_TRUE(r.has_value());
  // 8 threads times 200 calls is 1600. A smaller sum would mean that a call was not counted.
  EXPECT_EQ(answered.load() + errors.load(), 1600);
  EXPECT_GT(answered.load(), 0);
  EXPECT_GT(errors.load(), 0);
}

TEST(AppLoop, ExitCodeAndRunSyncFromWorkers) {
  std::atomic<bool> on_main{false};
  fw::Builder builder;
  builder.setup([&](fw::AppHandle& app) -> fw::Status {
    EXPECT_TRUE(fw::main_thread::is_current());
    // app is copied because the thread may outlive setup's reference to it, while on_main belongs
    // to the test body and is captured by reference. The work happens off the main thread so that
    // setup can return and the loop can serve run_sync.
    std::thread([app, &on_main] {
      EXPECT_FALSE(fw::main_thread::is_current());
      auto v = fw::main_thread::run_sync<int>([&] {
        on_main = fw::main_thread::is_current();
        return 41;
      });
      // Comparing the whole result with 41 covers both cases: an error in place of a value is
      // unequal too, so it fails here without being unwrapped.
      EXPECT_EQ(v, 41);
      EXPECT_TRUE(app.exit(3));
    }).detach();
    return {};
  });
  auto r = builder.run(test_context());
  ASSERT_TRUE(r.has_value()) << r.error();
  // The code given to exit() must come out of run() unchanged. 3 cannot be mistaken for the 0 that
  // a loop returns after its last window closes.
  EXPECT_EQ(*r, 3);
  EXPECT_TRUE(on_main.load());
}

TEST(AppLoop, WaitersAreReleasedWhenTheLoopEnds) {
  std::atomic<int> failed{0};
  std::vector<std::thread> waiters;
  fw::Builder builder;
  builder.setup([&](fw::AppHandle& app) -> fw::Status {
    // The loop ends while these tasks are still queued behind a slow one.
    fw::main_thread::post([app] {
      // The task holds the main thread for 300 ms. The waiters call in after about 50 ms, so their
      // four tasks are queued behind it when exit() is called.
      std::this_thread::sleep_for(300ms);
      app.exit(0);
    });
    for (int i = 0; i < 4; ++i)
      waiters.emplace_back([&] {
        std::this_thread::sleep_for(50ms);
        // The call must come back with an error once the loop ends. A waiter left blocked would
        // never reach the counter, and the join after run() would hang.
        if (!fw::main_thread::run_sync_void([] {})) failed++;
      });
    return {};
  });
  auto r = builder.run(test_context());
  // The joins stand before the ASSERT because a failed ASSERT returns from the test, and
  // destroying a std::thread that is still joinable calls std::terminate.
  for (auto& t : waiters) t.join();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(failed.load(), 4);
}

// Managed state is looked up by type: state<int>() is null before anything is stored,
// manage<int>(1) succeeds, and manage<int>(2) returns false and leaves the 1 in place.
TEST(AppLoop, ManagedStateKeepsTheFirstValue) {
  auto r = run_app(test_context(), nullptr, [](fw::AppHandle app) {
    EXPECT_EQ(app.state<int>(), nullptr);
    EXPECT_TRUE(app.manage<int>(1));
    EXPECT_FALSE(app.manage<int>(2));
    ASSERT_NE(app.state<int>(), nullptr);
    EXPECT_EQ(*app.state<int>(), 1);
    EXPECT_EQ(app.config().product_name, "Fixture");
  });
  ASSERT_TRUE(r.has_value());
}

TEST(AppLoopDeathTest, SetupErrorIsFatal) {
  // The "threadsafe" style runs the test program afresh for the death test, so the child does not
  // inherit a fork of a process in which earlier tests have already started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fw::Builder b;
        b.setup([](fw::AppHandle&) -> fw::Status { return std::unexpected(std::string("boom")); });
        (void)b.run(test_context());
        std::exit(0);
      },
      testing::ExitedWithCode(1), "Failed to setup app: boom");
}

// Follows the committed URL through a slow load, a fragment change and two pushState calls.
// "/slow-moved" and "/pushed" are not registered with the server: they exist just as history
// entries of the document that came from "/slow".
TEST(CommittedUrl, PendingNavigationIsNotUsedAndSameDocumentChangesAre) {
  PageServer server;
  server.page("/a", "<!doctype html><script>" + report_js(server.url("/ready"), "location.href") +
                        "</script>");
  server.page("/slow",
              "<!doctype html><script>history.pushState({}, '', '/slow-moved?x=1#f');" +
                  report_js(server.url("/ready"), "location.href") + "</script>",
              2500ms);
  // Started by the page itself and by the native side: WebKit orders their signals differently.
  for (bool from_page : {true, false}) {
    auto r = run_app(test_context(), nullptr, [&](fw::AppHandle app) {
      auto w = app.build_window(remote("main", server.url("/a")));
      ASSERT_TRUE(w.has_value());
      // Takes the report of "/a" out of the way, so that the next wait on "/ready" is answered by
      // the slow page and not by this one.
      ASSERT_TRUE(server.wait_post("/ready").has_value());
      EXPECT_TRUE(eventually([&] { return w->current_url().value_or("") == server.url("/a"); }));
      if (from_page)
        ASSERT_TRUE(w->eval("location.href = '" + server.url("/slow") + "';"));
      else
        ASSERT_TRUE(w->navigate(*fw::url::Url::parse(server.url("/slow"))));
      // While the slow page is pending, the committed URL stays the old one.
      for (int i = 0; i < 20; ++i) {
        // Twenty checks 50 ms apart cover about one second, well inside the 2500 ms that "/slow"
        // takes to answer. Shortening that delay to near a second would let the new page commit
        // during the loop.
        EXPECT_EQ(w->current_url().value_or(""), server.url("/a")) << from_page;
        std::this_thread::sleep_for(50ms);
      }
      // The slow page calls pushState before it reports, so once this arrives its address has
      // already moved from "/slow" to "/slow-moved?x=1#f".
      ASSERT_TRUE(server.wait_post("/ready").has_value());
      EXPECT_TRUE(eventually([&] {
        return w->current_url().value_or("") == server.url("/slow-moved?x=1#f");
      })) << w->current_url().value_or("(none)");
      // A fragment of the same document asked for natively, then a history change.
      ASSERT_TRUE(w->navigate(*fw::url::Url::parse(server.url("/slow-moved?x=1#g"))));
      // Only the fragment differs, #f against #g, so the document is kept and no page load takes
      // place. The URL must still be updated.
      EXPECT_TRUE(eventually([&] {
        return w->current_url().value_or("") == server.url("/slow-moved?x=1#g");
      })) << w->current_url().value_or("(none)");
      ASSERT_TRUE(w->eval("history.pushState({}, '', '/pushed');"));
      EXPECT_TRUE(eventually([&] {
        return w->current_url().value_or("") == server.url("/pushed");
      })) << w->current_url().value_or("(none)");
    });
    ASSERT_TRUE(r.has_value());
  }
}

TEST(Webview, ClearAllBrowsingDataForgetsCookiesAndStorage) {
  PageServer server;
  // The script reads the cookie and the storage before it writes them, so each load reports what
  // the load before it left behind.
  server.page("/",
              "<!doctype html><script>const seen = {cookie: document.cookie, "
              "stored: localStorage.getItem('k')}; document.cookie = 'c=1; max-age=3600'; "
              "localStorage.setItem('k', 'v');" +
                  report_js(server.url("/seen"), "seen") + "</script>");
  auto r = run_app(test_context(), nullptr, [&](fw::AppHandle app) {
    auto w = app.build_window(remote("main", server.url("/")));
    ASSERT_TRUE(w.has_value());
    // If no report arrives, the text "null" is parsed instead, so a timeout shows up as a plain
    // mismatch and not as a JSON parse exception.
    ASSERT_EQ(Json::parse(server.wait_post("/seen").value_or("null")),
              (Json{{"cookie", ""}, {"stored", nullptr}}));
    ASSERT_TRUE(w->eval("location.reload();"));
    // This step shows that the values do survive a reload. Without it, the empty result after
    // clearing could also come from a page that never stored anything.
    ASSERT_EQ(Json::parse(server.wait_post("/seen").value_or("null")),
              (Json{{"cookie", "c=1"}, {"stored", "v"}}));
    ASSERT_TRUE(w->clear_all_browsing_data());
    ASSERT_TRUE(w->eval("location.reload();"));
    EXPECT_EQ(Json::parse(server.wait_post("/seen").value_or("null")),
              (Json{{"cookie", ""}, {"stored", nullptr}}));
  });
  ASSERT_TRUE(r.has_value());
}

TEST(Webview, CookiesOutliveTheRun) {
  PageServer server;
  // Cookies are per host, not per port: the name carries the port to stay this test's own.
  std::string name = "kept" + std::to_string(server.port());
  // The page first looks for its cookie and then sets it. The list is split and compared by whole
  // entries because the host's other cookies may be in it. max-age makes the cookie persistent; a
  // session cookie would not be expected to outlast the run.
  server.page("/", "<!doctype html><script>const seen = document.cookie.split('; ').includes('" +
                       name + "=1'); document.cookie = '" + name + "=1; max-age=3600';" +
                       report_js(server.url("/seen"), "seen") + "</script>");
  std::vector<std::string> seen;
  for (int run = 0; run < 2; ++run) {
    auto r = run_app(test_context(), nullptr, [&](fw::AppHandle app) {
      ASSERT_TRUE(app.build_window(remote("main", server.url("/"))).has_value());
      seen.push_back(Json::parse(server.wait_post("/seen").value_or("null")).dump());
      // Give the cookie store a moment to write before the loop ends.
      std::this_thread::sleep_for(500ms);
    });
    ASSERT_TRUE(r.has_value());
  }
  // The first run finds no cookie and the second finds the one the first left, so the order of the
  // two entries matters.
  EXPECT_EQ(seen, (std::vector<std::string>{"false", "true"}));
}

// Collects navigation results from the completion handler for the test to read. The mutex guards
// the vector on both sides.
struct Completed {
  std::mutex mu;
  std::vector<fw::NavigationCompleted> seen;
  // Walks from the newest entry back and returns a copy of the first failure: for {success,
  // failure, success} it is the middle one. It takes the lock itself, so the caller must not hold
  // mu, as std::mutex cannot be locked twice by one thread.
  std::optional<fw::NavigationCompleted> last_failure() {
    std::lock_guard lock(mu);
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (!it->is_success) return *it;
    return std::nullopt;
  }
};

TEST(NativeWebview, NavigationErrorsCarryTheirStatus) {
  PageServer server;
  server.page("/", "<!doctype html><p>ok</p>");
  struct Case {
    std::string url;
    WebErrorStatus status;
  };
  // Two servers differ just in this flag: the one made with true has to end in ConnectionReset,
  // the one made with false in Disconnected.
  HangUpServer resets(true), closes(false);
  // Each address fails at a different stage. Nothing listens on the closed port, the ".invalid"
  // domain is reserved and does not resolve, and the last two accept a connection but deliver no
  // page.
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/",
       WebErrorStatus::ServerUnreachable},
      {"http://no-such-host.invalid/", WebErrorStatus::HostNameNotResolved},
      {"http://127.0.0.1:" + std::to_string(resets.port()) + "/", WebErrorStatus::ConnectionReset},
      {"http://127.0.0.1:" + std::to_string(closes.port()) + "/", WebErrorStatus::Disconnected},
  };
  for (auto& c : cases) {
    // The record and the app are new for each case, so a failure found below belongs to this
    // case's address.
    Completed completed;
    auto r = run_app(test_context(), nullptr, [&](fw::AppHandle app) {
      auto w = app.build_window(remote("main", server.url("/")));
      ASSERT_TRUE(w.has_value());
      ASSERT_TRUE(w->with_native_webview([&](fw::NativeWebview& nw) {
        EXPECT_TRUE(nw.set_builtin_error_page_enabled(false));
        EXPECT_TRUE(
            nw.add_navigation_completed([&](fw::NativeWebview&, const fw::NavigationCompleted& a) {
              std::lock_guard lock(completed.mu);
              completed.seen.push_back(a);
            }));
      }));
      // The good page must finish first. Navigating sooner would replace the initial load, whose
      // cancellation would then be recorded as a failure as well.
      ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(completed.mu);
        return !completed.seen.empty();
      }));
      {
        std::lock_guard lock(completed.mu);
        // A successful navigation carries the status Unknown, so the status says something about
        // an error just when is_success is false.
        EXPECT_TRUE(completed.seen.front().is_success);
        EXPECT_EQ(completed.seen.front().web_error_status, WebErrorStatus::Unknown);
      }
      ASSERT_TRUE(w->navigate(*fw::url::Url::parse(c.url)));
      ASSERT_TRUE(eventually([&] { return completed.last_failure().has_value(); }, 20s)) << c.url;
      EXPECT_EQ(completed.last_failure()->web_error_status, c.status) << c.url;
      // A failed load commits nothing: the URL stays the last good page's.
      EXPECT_EQ(w->current_url().value_or(""), server.url("/"));
    });
    ASSERT_TRUE(r.has_value());
  }
}

// Three completions are expected in this order: index 0 for "/", index 1 for "/slow" as cancelled,
// index 2 for "/next" as a success.
TEST(NativeWebview, ANavigationReplacedByANewerOneIsCancelled) {
  PageServer server;
  server.page("/", "<!doctype html><p>ok</p>");
  server.page("/slow", "<!doctype html><p>slow</p>", 3000ms);
  server.page("/next", "<!doctype html><p>next</p>");
  Completed completed;
  auto r = run_app(test_context(), nullptr, [&](fw::AppHandle app) {
    auto w = app.build_window(remote("main", server.url("/")));
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(w->with_native_webview([&](fw::NativeWebview& nw) {
      (void)nw.set_builtin_error_page_enabled(false);
      (void)nw.add_navigation_completed([&](fw::NativeWebview&, const fw::NavigationCompleted& a) {
        std::lock_guard lock(completed.mu);
        completed.seen.push_back(a);
      });
    }));
    auto count = [&] {
      std::lock_guard lock(completed.mu);
      return completed.seen.size();
    };
    ASSERT_TRUE(eventually([&] { return count() == 1; }));
    ASSERT_TRUE(w->navigate(*fw::url::Url::parse(server.url("/slow"))));
    // 300 ms is time for the slow navigation to get under way, yet far less than the 3000 ms its
    // answer takes, so it is still pending when "/next" replaces it.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(w->navigate(*fw::url::Url::parse(server.url("/next"))));
    ASSERT_TRUE(eventually([&] { return count() == 3; }));
    std::lock_guard lock(completed.mu);
    EXPECT_FALSE(completed.seen[1].is_success);
    EXPECT_EQ(completed.seen[1].web_error_status, WebErrorStatus::OperationCancelled);
    EXPECT_TRUE(completed.seen[2].is_success);
    EXPECT_EQ(w->current_url().value_or(""), server.url("/next"));
  });
  ASSERT_TRUE(r.has_value());
}

TEST(NativeWebview, OfflineSwitchShowsOurPageInsteadOfTheBuiltInOne) {
  PageServer server;
  server.page("/", "<!doctype html><p>ok</p>");
  // The window's very first address already fails, so the offline page has to work without any
  // good page loaded before it.
  std::string bad = "http://127.0.0.1:" + std::to_string(closed_port()) + "/panel";
  std::string offline =
      "<!doctype html><p id=o>offline</p><script>" +
      report_js(server.url("/offline"),
                "{href: location.href, text: document.getElementById('o').textContent}") +
      "</script>";
  auto r = run_app(test_context(), nullptr, [&](fw::AppHandle app) {
    auto o = remote("main", bad);
    auto w = app.build_window(o);
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(w->with_native_webview([&](fw::NativeWebview& nw) {
      (void)nw.set_builtin_error_page_enabled(false);
      (void)nw.add_navigation_completed(
          [offline](fw::NativeWebview& sender, const fw::NavigationCompleted& a) {
            // A cancelled navigation is one that a newer one has replaced. Showing the offline
            // page for it would push aside the page that is on its way.
            if (!a.is_success && a.web_error_status != WebErrorStatus::OperationCancelled)
              (void)sender.navigate_to_string(offline);
          });
    }));
    auto body = server.wait_post("/offline");
    ASSERT_TRUE(body.has_value());
    auto j = Json::parse(*body);
    EXPECT_EQ(j["text"], "offline");
    // A document loaded from a string has no address of its own, so the page's script and the
    // native getter must both see about:blank and not the address that failed.
    EXPECT_EQ(j["href"], "about:blank");
    EXPECT_TRUE(eventually([&] { return w->current_url().value_or("") == "about:blank"; }));
  });
  ASSERT_TRUE(r.has_value());
}

TEST(LocalOrigin, ServesTheAssetsAndNothingElse) {
  PageServer server;
  // The three fetches fill v in order: status, content type and status again joined by colons,
  // then the body, then the status of a file that is not among the assets. The paths begin with
  // "/", so they resolve against the origin that served the page.
  std::string page =
      "<!doctype html><script>"
      "Promise.all([fetch('/data.json').then(r => r.status + ':' + r.headers.get('content-type') "
      "+ ':' + r.status), fetch('/data.json').then(r => r.text()), fetch('/missing.txt').then(r => "
      "r.status)]).then(v => {" +
      report_js(server.url("/local"), "{href: location.href, v: v}") + "});</script>";
  auto r = run_app(test_context({{"/index.html", page}, {"/data.json", "{\"n\":1}"}}), nullptr,
                   [&](fw::AppHandle app) {
                     WindowOptions o;
                     o.label = "main";
                     o.url = WebviewUrl::app("index.html");
                     auto w = app.build_window(o);
                     ASSERT_TRUE(w.has_value());
                     auto body = server.wait_post("/local");
                     ASSERT_TRUE(body.has_value());
                     auto j = Json::parse(*body);
                     // The relative name "index.html" given to the window must turn into this full
                     // address, and the page and the native getter have to agree on it.
                     EXPECT_EQ(j["href"], "app://localhost/index.html");
                     EXPECT_EQ(j["v"][0], "200:application/json:200");
                     EXPECT_EQ(j["v"][1], "{\"n\":1}");
                     EXPECT_EQ(j["v"][2], 404);
                     EXPECT_EQ(w->current_url().value_or(""), "app://localhost/index.html");
                   });
  ASSERT_TRUE(r.has_value());
}

TEST(PageScripts, PageApiAndInitScriptsRunInEveryFrame) {
  PageServer top, other;  // two ports: the frame is cross-origin
  std::string probe =
      "{shell: typeof window.__SHELL__, init: window.__INIT_RAN__ === true, "
      "top: window === window.top}";
  // The top page and the frame both report to "/seen" on the same server, and which one comes
  // first is not fixed. That is why each report carries a "top" flag.
  top.page("/", "<!doctype html><script>" + report_js(top.url("/seen"), probe) +
                    "</script><iframe src='" + other.url("/frame") + "'></iframe>");
  other.page("/frame",
             "<!doctype html><script>" + report_js(top.url("/seen"), probe) + "</script>");
  auto r = run_app(test_context(), nullptr, [&](fw::AppHandle app) {
    auto o = remote("main", top.url("/"));
    o.initialization_scripts = {"window.__INIT_RAN__ = true;"};
    ASSERT_TRUE(app.build_window(o).has_value());
    int tops = 0, frames = 0;
    for (int i = 0; i < 2; ++i) {
      auto body = top.wait_post("/seen");
      ASSERT_TRUE(body.has_value());
      auto j = Json::parse(*body);
      EXPECT_TRUE(j["init"].get<bool>()) << *body;
      EXPECT_EQ(j["shell"], "object") << *body;
      (j["top"].get<bool>() ? tops : frames)++;
    }
    // One report of each kind is needed. Two from the same document would give 2 and 0 and fail
    // here, although both would pass the checks inside the loop.
    EXPECT_EQ(tops, 1);
    EXPECT_EQ(frames, 1);
  });
  ASSERT_TRUE(r.has_value());
}

TEST(PreparedWindow, HiddenAndOnNoPageUntilOpenedThenShownOnItsFirstAddress) {
  PageServer server;
  server.page("/unused", "<!doctype html><p>never</p>");
  server.page("/first", "<!doctype html><script>" +
                            report_js(server.url("/seen"), "window.__INIT_RAN__ === true") +
                            "</script>");
  auto r = run_app(test_context(), nullptr, [&](fw::AppHandle app) {
    auto o = remote("main", server.url("/unused"));  // a prepared window ignores its url
    o.maximized = true;
    o.initialization_scripts = {"window.__INIT_RAN__ = true;"};
    auto prepared = app.prepare_window(o);
    ASSERT_TRUE(prepared.has_value()) << prepared.error();

    // Made and registered under its label, but hidden and on no page.
    auto made = app.get_window("main");
    ASSERT_TRUE(made.has_value());
    // The window can already be found by its label, but it stays hidden even though maximized is
    // requested, and its URL getter gives an error because nothing has been committed.
    EXPECT_FALSE(made->is_visible().value());
    EXPECT_FALSE(made->current_url().has_value());
    // A prepared window holds its label already, so building another one called "main" must fail
    // before open() as well.
    EXPECT_FALSE(app.build_window(remote("main", server.url("/first"))).has_value());
    // A load started by mistake would need time to reach the server, so the empty request list is
    // checked after a pause and not at once.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(server.gets().empty());

    auto opened =
        std::move(*prepared).open(WebviewUrl{WebviewUrl::Kind::External, server.url("/first")});
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(server.wait_post("/seen"), std::optional<std::string>("true"));
    EXPECT_TRUE(opened->is_visible().value());
    EXPECT_TRUE(eventually([&] { return opened->is_maximized().value_or(false); }));
    EXPECT_TRUE(
        eventually([&] { return opened->current_url().value_or("") == server.url("/first"); }));
    // The whole request list is compared, so this also shows that the "/unused" address from the
    // options was never fetched.
    EXPECT_EQ(server.gets(), std::vector<std::string>{"/first"});

    // std::move is just a cast, so the prepared object still exists after the first open() and can
    // be asked again. It has to remember that it was used and answer with an error.
    auto twice =
        std::move(*prepared).open(WebviewUrl{WebviewUrl::Kind::External, server.url("/first")});
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error(), "the window is already open");
  });
  ASSERT_TRUE(r.has_value()) << r.error();
}

TEST(PageScripts, NoPageApiWhenTheConfigurationTurnsItOff) {
  PageServer server;
  server.page("/",
              "<!doctype html><script>" +
                  report_js(server.url("/seen"), "[typeof window.__SHELL__, window.__INIT_RAN__]") +
                  "</script>");
  auto ctx = test_context();
  // The setting must be changed before the context is moved into the run. It removes
  // window.__SHELL__ but leaves the window's own initialization scripts working, hence the
  // expected pair of "undefined" and true.
  ctx.config.with_global_page_api = false;
  auto r = run_app(std::move(ctx), nullptr, [&](fw::AppHandle app) {
    auto o = remote("main", server.url("/"));
    o.initialization_scripts = {"window.__INIT_RAN__ = true;"};
    ASSERT_TRUE(app.build_window(o).has_value());
    EXPECT_EQ(Json::parse(server.wait_post("/seen").value_or("null")),
              Json::array({"undefined", true}));
  });
  ASSERT_TRUE(r.has_value());
}

// The page's own scripts, in the top document and in a frame, have no handle on the channel:
// it lives in the framework's script world.
TEST(InvokeKey, PageScriptsCannotReachTheChannel) {
  PageServer top, other;
  // The chain of && stops at the first missing object, so the probe yields a type name and does
  // not throw where window.webkit is absent. The first entry is there for the failure message; the
  // second is the one checked.
  const std::string probe =
      "[typeof window.webkit, typeof (window.webkit && window.webkit.messageHandlers && "
      "window.webkit.messageHandlers.__shellIpc)]";
  top.page("/", "<!doctype html><script>" + report_js(top.url("/top"), probe) +
                    "</script><iframe src='" + other.url("/frame") + "'></iframe>");
  other.page("/frame",
             "<!doctype html><script>" + report_js(top.url("/frame"), probe) + "</script>");
  std::atomic<int> reached{0};
  auto r = run_app(
      test_context(),
      [&](fw::Invoke& inv) {
        // Counts calls that arrive over the channel. The pages here make none, so the total must
        // still be zero when the run is over.
        reached++;
        inv.responder.resolve(true);
        return true;
      },
      [&](fw::AppHandle app) {
        ASSERT_TRUE(app.build_window(remote("main", top.url("/"))).has_value());
        // The two documents report to separate paths, so a failure names the one that could see
        // the handler.
        for (const char* path : {"/top", "/frame"}) {
          auto body = top.wait_post(path);
          ASSERT_TRUE(body.has_value()) << path;
          EXPECT_EQ(Json::parse(*body)[1], "undefined") << path << " " << *body;
        }
      });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(reached.load(), 0);
}

}  // namespace

namespace {

// Runs the command through the shell and collects its standard output in pieces until it ends. If
// the pipe cannot be opened the result is empty, and the exit status is dropped, so a failed
// command shows just by its missing output.
std::string command_output(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// What the X server says about the window with this title: "WIDTHxHEIGHT+X+Y" of its
// client area, and its icon property.
std::string x_geometry(const std::string& title) {
  // The title is placed between single quotes for the shell, so it must not contain one itself.
  std::string out = command_output("xwininfo -name '" + title + "' 2>/dev/null");
  // Returns the text from the end of the name to the end of its line: "Width: 640" gives "640". A
  // name that is not found gives "?", so an unknown window yields "?x?+?+?", which matches no
  // expected size.
  auto field = [&](const std::string& name) {
    auto at = out.find(name);
    if (at == std::string::npos) return std::string("?");
    at += name.size();
    return out.substr(at, out.find('\n', at) - at);
  };
  // The upper-left names end in two spaces because xwininfo prints two there. With one, the number
  // would keep a leading blank and the text would no longer have the form "640x480+10+20".
  return field("Width: ") + "x" + field("Height: ") + "+" + field("Absolute upper-left X:  ") +
         "+" + field("Absolute upper-left Y:  ");
}

std::string x_icon(const std::string& title) {
  // xprop goes on to print the pixels, so the output is cut to 60 bytes. The "Icon (16 x 16)"
  // heading that the test looks for stands at the start.
  return command_output("xprop -name '" + title + "' _NET_WM_ICON 2>/dev/null | head -c 60");
}

TEST(WindowManager, SizesLimitsCentringAndIconReachTheServer) {
  PageServer server;
  server.page("/", "<!doctype html><p>plain</p>");
  auto ctx = test_context();
  ctx.default_window_icon.width = 16;
  ctx.default_window_icon.height = 16;
  // RGBA takes four bytes for each pixel, so the buffer must hold 16 * 16 * 4 = 1024 bytes to
  // agree with the width and height above.
  ctx.default_window_icon.rgba.assign(16 * 16 * 4, 0x80);
  auto r = run_app(std::move(ctx), nullptr, [&](fw::AppHandle app) {
    auto o = remote("sized", server.url("/"));
    // The X tools look the window up by title, so it gets one that no other window in these tests
    // uses.
    o.title = "fixture-sized";
    o.min_inner_size = std::pair{480.0, 360.0};
    auto w = app.build_window(o);
    ASSERT_TRUE(w.has_value());
    auto size_is = [&](const std::string& wh) {
      // The added "+" closes the height, so "640x480" cannot match a window that is 640x4800.
      return eventually([&] { return x_geometry(o.title).starts_with(wh + "+"); });
    };
    EXPECT_TRUE(size_is("640x480")) << x_geometry(o.title);
    ASSERT_TRUE(w->set_inner_size(300, 200));  // below the minimum
    // A request below the minimum is raised to it and not refused: 300x200 is accepted and gives
    // 480x360.
    EXPECT_TRUE(size_is("480x360")) << x_geometry(o.title);
    ASSERT_TRUE(w->set_inner_size(700, 500));
    EXPECT_TRUE(size_is("700x500")) << x_geometry(o.title);
    ASSERT_TRUE(w->center());
    // Centred in the 1600 x 1000 screen; the frame's border and title bar shift it a little.
    EXPECT_TRUE(eventually([&] {
      auto g = x_geometry(o.title);
      int x = 0, y = 0;
      // Two values are read just when the size is still 700x500 and both coordinates are numbers;
      // otherwise the poll goes on. The targets come from (1600 - 700) / 2 = 450 and (1000 - 500)
      // / 2 = 250.
      if (std::sscanf(g.c_str(), "700x500+%d+%d", &x, &y) != 2) return false;
      return std::abs(x - 450) <= 12 && std::abs(y - 250) <= 30;
    })) << x_geometry(o.title);
    EXPECT_NE(x_icon(o.title).find("Icon (16 x 16)"), std::string::npos) << x_icon(o.title);
  });
  ASSERT_TRUE(r.has_value());
}

}  // namespace

namespace {

// A TLS server on loopback with a fresh self-signed certificate for `name`.
class TlsServer {
 public:
  // Creates a key and certificate, then starts openssl as a child process and waits until it
  // accepts connections. The constructor does not throw when openssl fails, so callers have to
  // check ok() before using port().
  explicit TlsServer(const std::string& san) {
    // The process id keeps parallel test processes apart, and the counter does the same for
    // several servers within one process.
    dir_ = std::filesystem::temp_directory_path() /
           ("fw-tls-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=fixture"
        " -addext subjectAltName=" +
        san + " -keyout " + (dir_ / "k.pem").string() + " -out " + (dir_ / "c.pem").string() +
        " >/dev/null 2>&1";
    // If openssl is missing or refuses its arguments, the status is not zero and the loop below is
    // skipped, leaving ok() false.
    ok_ = std::system(cmd.c_str()) == 0;
    // The free port may be taken before openssl binds it: then openssl ends, and we retry.
    for (int attempt = 0; ok_ && attempt < 5; ++attempt) {
      port_ = closed_port();
      pid_ = fork();
      if (pid_ == 0) {
        std::string port = std::to_string(port_);
        execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", port.c_str(), "-cert",
               (dir_ / "c.pem").c_str(), "-key", (dir_ / "k.pem").c_str(), nullptr);
        // Reached when execlp fails. _exit ends the child without running the exit handlers or
        // flushing the output buffers it copied from the test process.
        _exit(127);
      }
      if (pid_ < 0) break;
      bool exited = false;
      bool up = eventually(
          [&] {
            // waitpid reaps an ended child once, and a second call would return -1 and set exited
            // back to false. Returning exited first makes the condition true at that moment, which
            // ends the wait.
            exited = waitpid(pid_, nullptr, WNOHANG) == pid_;
            return exited || accepts();
          },
          std::chrono::seconds(10));
      if (up && !exited) {
        listening_ = true;
        break;
      }
      // The child is still running but did not accept within ten seconds. It is stopped and reaped
      // before the next attempt starts another one.
      if (!exited) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
      }
      // Marks that there is no child, so the destructor does not signal a process id that has been
      // reaped and may be in use again.
      pid_ = -1;
    }
    ok_ = ok_ && listening_;
  }
  ~TlsServer() {
    // Stops the child and waits for it, so that no zombie is left and the certificate files are
    // removed after the process using them is gone.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }

 private:
  // Tries a plain TCP connection and closes it straight away. No TLS handshake is made, so a true
  // result says that the port is open and nothing about the certificate.
  bool accepts() const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
  }
  static inline int counter_ = 0;
  std::filesystem::path dir_;
  bool ok_ = false;
  bool listening_ = false;
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST(NativeWebview, CertificateErrorsCarryTheirStatus) {
  PageServer server;
  server.page("/", "<!doctype html><p>ok</p>");
  struct Case {
    std::string san;
    WebErrorStatus status;
  };
  // Both certificates are self-signed, so the second has an unknown issuer as well as a wrong
  // name. The name mismatch is the status expected to win there.
  const Case cases[] = {
      {"IP:127.0.0.1", WebErrorStatus::CertificateIsInvalid},  // right name, unknown issuer
      {"DNS:someone-else.example", WebErrorStatus::CertificateCommonNameIsIncorrect},  // wrong name
  };
  for (auto& c : cases) {
    // Each case has its own server and certificate, and the server is stopped at the end of the
    // iteration, after the app has finished.
    TlsServer tls(c.san);
    ASSERT_TRUE(tls.ok()) << "openssl could not serve " << c.san;
    Completed completed;
    auto r = run_app(test_context(), nullptr, [&](fw::AppHandle app) {
      auto w = app.build_window(remote("main", server.url("/")));
      ASSERT_TRUE(w.has_value());
      ASSERT_TRUE(w->with_native_webview([&](fw::NativeWebview& nw) {
        (void)nw.add_navigation_completed(
            [&](fw::NativeWebview&, const fw::NavigationCompleted& a) {
              std::lock_guard lock(completed.mu);
              completed.seen.push_back(a);
            });
      }));
      // Waits for the plain page to finish, so that the failure found below comes from the https
      // address and not from an initial load that was cut short.
      ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(completed.mu);
        return !completed.seen.empty();
      }));
      std::string url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/";
      ASSERT_TRUE(w->navigate(*fw::url::Url::parse(url)));
      ASSERT_TRUE(eventually([&] { return completed.last_failure().has_value(); }, 20s)) << url;
      EXPECT_EQ(completed.last_failure()->web_error_status, c.status) << c.san;
    });
    ASSERT_TRUE(r.has_value());
  }
}

}  // namespace
