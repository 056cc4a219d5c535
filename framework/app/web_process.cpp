// A window whose web process ends without being asked to (a crash, the memory limit, the
// system's out-of-memory killer) loads its page again after a pause, and says so on standard
// error. The documents that died with the process take their calls and listeners with them.
#include <cstdio>

#include "app/internal.h"

namespace fw::detail {
namespace {

struct Recovery {
  std::shared_ptr<WindowCore> w;
};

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

// The page the window was on or on its way to: its address, or the text of a page loaded from
// a string (the offline page, whose own timer then goes on retrying).
void load_again(WindowCore& w) {
  w.reload_source = 0;
  if (w.closed || !w.webview) return;
  bool string_page = w.load_pending ? w.string_page_loading : w.showing_string_page;
  if (string_page && !w.string_page.empty()) return load_string_page(w, std::move(w.string_page));
  const char* uri = webkit_web_view_get_uri(w.webview);
  if (uri && *uri) return load_address(w, uri);
  webkit_web_view_reload(w.webview);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto& w = static_cast<Recovery*>(data)->w;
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
        load_again(*static_cast<Recovery*>(d)->w);
        return G_SOURCE_REMOVE;
      },
      new Recovery{w}, [](gpointer d) { delete static_cast<Recovery*>(d); });
}

}  // namespace

void attach_web_process_recovery(const std::shared_ptr<WindowCore>& w) {
  g_signal_connect_data(
      w->webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated), new Recovery{w},
      [](gpointer d, GClosure*) { delete static_cast<Recovery*>(d); }, GConnectFlags{});
}

void cancel_web_process_recovery(WindowCore& w) {
  if (w.reload_source) g_source_remove(w.reload_source);
  w.reload_source = 0;
}

}  // namespace fw::detail
