// A window whose web process ends without being asked to (a crash, the memory limit, the
// system's out-of-memory killer) loads its page again after a pause, and says so on standard
// error. The documents that died with the process take their calls and listeners with them.
#include <cstdio>

#include "app/internal.h"

namespace fw::detail {
namespace {

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended by the program";
  }
  return "ended";
}

// The page the window itself was loading, else the one it was on: an address, or the text of
// a page loaded from a string (the offline page, whose own timer then goes on retrying). A load
// the page started and that had not committed is not known here, nor after the process ended
// to WebKit; the page it left is loaded, as a reload would.
void load_again(WindowCore& w) {
  w.reload_source = 0;
  if (w.closed || !w.webview) return;
  if (w.load_pending && w.asked) return load(w, std::move(*w.asked));
  if (!w.shown_text.empty()) return load_string_page(w, std::move(w.shown_text));
  if (!w.committed_url.empty()) return load_address(w, w.committed_url);
  webkit_web_view_reload(w.webview);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto& w = static_cast<SignalData*>(data)->w;
  if (w->closed || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  forget_documents(*w);
  auto pause = w->restart_pause.next(RestartPause::Clock::now());
  // The address is not written out: a hand-off address carries a one-time ticket.
  std::fprintf(stderr, "window \"%s\": its web process %s; loading its page again in %lld s\n",
               w->label.c_str(), reason_text(reason),
               static_cast<long long>((pause.count() + 999) / 1000));
  if (w->reload_source) g_source_remove(w->reload_source);
  w->reload_source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(pause.count()),
      [](gpointer d) -> gboolean {
        load_again(*static_cast<SignalData*>(d)->w);
        return G_SOURCE_REMOVE;
      },
      new SignalData{w}, [](gpointer d) { delete static_cast<SignalData*>(d); });
}

}  // namespace

void attach_web_process_recovery(const std::shared_ptr<WindowCore>& w) {
  g_signal_connect_data(
      w->webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
      new SignalData{w}, [](gpointer d, GClosure*) { delete static_cast<SignalData*>(d); },
      GConnectFlags{});
}

void cancel_web_process_recovery(WindowCore& w) {
  if (w.reload_source) g_source_remove(w.reload_source);
  w.reload_source = 0;
}

}  // namespace fw::detail
