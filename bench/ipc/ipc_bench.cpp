// Page-command round trip: a page awaits a trivial synchronous command in a loop through the
// framework's page API, against a bare WebKit script message with reply in the same process.
// Prints the median per-call time of each and their ratio; judges nothing.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"

namespace {

// Each batch gives one sample, its elapsed time divided by 200, so 30 batches make 30 samples out
// of 6000 timed calls. Timing a whole batch keeps the coarse steps of the page's clock small
// against what is measured.
constexpr int kBatches = 30;
constexpr int kPerBatch = 200;

// Three bursts give three samples, of which the page reports the middle one. All 20000 calls of a
// burst are pending together, so its figure shows throughput and queueing rather than the latency
// of one call.
constexpr int kBursts = 3;
constexpr int kPerBurst = 20000;

// The loop both pages run; `call()` is the one round trip, `done(text)` reports "SEQ BURST":
// the median per-call time of calls awaited one by one, and of bursts fired at once.
std::string loop_js(const std::string& call, const std::string& done) {
  // Both arguments are pasted in as JavaScript source, so each must be a complete function
  // expression. The first 300 calls are untimed and let the path warm up. The sort needs its
  // numeric comparison because JavaScript otherwise orders numbers as text. Array.from hands
  // `call` an element and an index, which the parameterless arrow functions ignore.
  return "<!doctype html><script>(async () => {"
         "const call = " +
         call + "; const done = " + done +
         ";"
         "const median = (v) => { v.sort((a, b) => a - b); return v[v.length >> 1]; };"
         "for (let i = 0; i < 300; i++) await call();"
         "const per = [];"
         "for (let b = 0; b < " +
         std::to_string(kBatches) +
         "; b++) {"
         "  const s = performance.now();"
         "  for (let i = 0; i < " +
         std::to_string(kPerBatch) +
         "; i++) await call();"
         "  per.push((performance.now() - s) / " +
         std::to_string(kPerBatch) +
         ");"
         "}"
         "const burst = [];"
         "for (let b = 0; b < " +
         std::to_string(kBursts) +
         "; b++) {"
         "  const s = performance.now();"
         "  await Promise.all(Array.from({length: " +
         std::to_string(kPerBurst) +
         "}, call));"
         "  burst.push((performance.now() - s) / " +
         std::to_string(kPerBurst) +
         ");"
         "}"
         "done(median(per) + ' ' + median(burst));"
         "})();</script>";
}

// "SEQ BURST" as the two figures.
struct Figures {
  // A figure of -1 means that no result arrived; main's test for positive medians relies on it.
  double sequential = -1;
  double burst = -1;
};

Figures figures_of(const std::string& text) {
  Figures f;
  // With "0.05" alone, sscanf would fill the first field and then stop, so a fresh Figures is
  // returned to keep a half-read pair from passing as a result.
  if (std::sscanf(text.c_str(), "%lf %lf", &f.sequential, &f.burst) != 2) return {};
  return f;
}

// Serves the generated page from memory under the single path "/index.html"; each other path is
// reported as absent.
struct MemAssets : fw::Assets {
  std::string page;
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    if (path != "/index.html") return std::nullopt;
    return std::vector<std::uint8_t>(page.begin(), page.end());
  }
  std::vector<std::pair<std::string, std::span<const std::uint8_t>>> iter() const override {
    return {};
  }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

// Runs one whole application around the page. The page's 'done' command stores the figures in
// `result` through the handler's reference capture and asks the app to exit, so `result` is read
// only after run has returned.
Figures framework_round() {
  fw::AppContext ctx;
  ctx.config.with_global_page_api = true;
  auto assets = std::make_unique<MemAssets>();
  // The shorthand {t} names the argument "t", the same name the handler asks for below; the two
  // must change together.
  assets->page = loop_js("() => window.__SHELL__.core.invoke('ping', {})",
                         "(t) => window.__SHELL__.core.invoke('done', {t})");
  ctx.assets = std::move(assets);
  // Both commands are granted to the label "main", which has to match the label that the setup
  // callback gives its window.
  fw::acl::CommandGrant local;
  local.windows.push_back(*fw::acl::LabelGlob::compile("main"));
  ctx.authority.grants.allowed["ping"] = {local};
  ctx.authority.grants.allowed["done"] = {local};
  Figures result;
  fw::Builder b;
  b.invoke_handler([&](fw::Invoke& inv) {
    if (inv.command == "ping") {
      inv.responder.resolve(nullptr);
    } else if (inv.command == "done") {
      // A missing or mistyped argument becomes an empty text, which figures_of turns into -1 for
      // both figures.
      result = figures_of(inv.args().required_string("t").value_or(""));
      inv.responder.resolve(nullptr);
      inv.app_handle().exit(0);
    } else {
      return false;
    }
    return true;
  });
  b.setup([](fw::AppHandle& app) -> fw::Status {
    fw::WindowOptions o;
    o.label = "main";
    o.url = fw::WebviewUrl::app("index.html");
    auto w = app.build_window(o);
    if (!w) return std::unexpected(w.error());
    return {};
  });
  auto r = b.run(std::move(ctx));
  // The failure is only printed here; unless the page had already reported, the figures stay at
  // -1.
  if (!r) std::fprintf(stderr, "framework round failed: %s\n", r.error().c_str());
  return result;
}

struct Bare {
  Figures result;
};

// Answers each message with null, the final report included, so that the page's awaited promise
// settles. Returning TRUE tells WebKit that the message was handled.
gboolean bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                      gpointer data) {
  char* text = jsc_value_to_string(value);
  std::string s(text);
  g_free(text);
  // The prefix is five characters long, so "done:0.05 0.01" leaves "0.05 0.01" for figures_of.
  if (s.starts_with("done:")) {
    static_cast<Bare*>(data)->result = figures_of(s.substr(5));
    gtk_main_quit();
  }
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  // The reply does not take over this reference, so it is dropped here; otherwise each call would
  // leak one value.
  g_object_unref(answer);
  return TRUE;
}

Figures bare_round() {
  Bare bare;
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // The name "bare" appears three times and must agree: here, in the signal's detail and in the
  // page's messageHandlers.bare. The page is loaded only after the signal is connected, so its
  // first call finds the handler in place.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bare", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bare", G_CALLBACK(bare_message),
                   &bare);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The content manager can be set only while the view is constructed, hence g_object_new with the
  // property.
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show_all(win);
  std::string page = loop_js("() => window.webkit.messageHandlers.bare.postMessage('ping')",
                             "(t) => window.webkit.messageHandlers.bare.postMessage('done:' + t)");
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://localhost/");
  gtk_main();
  // Tearing down and draining events inside this function keeps leftovers out of the next round's
  // timing, and `bare` is still alive if a late message arrives.
  gtk_widget_destroy(win);
  g_object_unref(ucm);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return bare.result;
}

// Takes a copy, so the caller's order is kept. An even count yields the upper middle value, index
// 2 of 4. A failed round's -1 sorts first: {-1, 0.06, 0.05} gives 0.05.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to one round.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "ipc bench: no display\n");
    return 1;
  }
  std::vector<double> fw_ms, bare_ms, fw_burst, bare_burst;
  for (int i = 0; i < rounds; ++i) {
    // The two sides alternate within each round, so a slow drift of the machine's speed touches
    // both.
    auto bare = bare_round();
    auto framework = framework_round();
    bare_ms.push_back(bare.sequential);
    bare_burst.push_back(bare.burst);
    fw_ms.push_back(framework.sequential);
    fw_burst.push_back(framework.burst);
  }
  double f = median(fw_ms), b = median(bare_ms);
  double fb = median(fw_burst), bb = median(bare_burst);
  std::printf("ipc round trip, median per call over %d rounds of %d x %d calls:\n", rounds,
              kBatches, kPerBatch);
  std::printf("  bare script message with reply: %.4f ms\n", b);
  std::printf("  framework invoke:               %.4f ms\n", f);
  // Its target is in bench/targets.tsv, which the table of bench/run.sh shows beside it.
  std::printf("  ratio framework / bare:         %.3f\n", b > 0 ? f / b : 0.0);
  std::printf("ipc burst, median per call over %d rounds of %d x %d calls fired at once:\n", rounds,
              kBursts, kPerBurst);
  std::printf("  bare burst: %.4f ms\n", bb);
  std::printf("  framework burst: %.4f ms\n", fb);
  // Success means only that all four medians are positive, whatever the ratio is.
  return f > 0 && b > 0 && fb > 0 && bb > 0 ? 0 : 1;
}
