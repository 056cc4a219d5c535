// The smallest WebKitGTK program: one window, one webview, one URL. It is the baseline the
// shell's start-up is measured against and the subject of the end-to-end harness's own tests.
//
//   bare_webview URL [--exit-after-load] [--maximized]
//
// --maximized opens the window as the shell opens its main window (maximized, 1280 x 800 when
// restored), so that the start-up benchmark paints the same area in both programs.
// Prints "loaded MS" at the first finished load, MS being milliseconds since the process
// started (the kernel's start time, so dynamic loading and GTK start-up are counted).
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Milliseconds since boot at which this process was started, from /proc/self/stat.
double process_start_ms() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  std::getline(stat, line);
  // The command name may hold spaces; fields are counted after its closing parenthesis.
  auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  for (int index = 3; index <= 22 && rest >> field; ++index) {
    if (index == 22) return std::stod(field) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return -1;
}

double boot_ms() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct State {
  double started_ms = 0;
  bool exit_after_load = false;
  bool maximized = false;
  bool reported = false;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (event != WEBKIT_LOAD_FINISHED || state->reported) return;
  state->reported = true;
  std::printf("loaded %.0f\n", boot_ms() - state->started_ms);
  std::fflush(stdout);
  if (state->exit_after_load) gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  State state;
  state.started_ms = process_start_ms();
  if (state.started_ms < 0) state.started_ms = boot_ms();
  const char* url = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--exit-after-load") == 0) {
      state.exit_after_load = true;
    } else if (std::strcmp(argv[i], "--maximized") == 0) {
      state.maximized = true;
    } else if (url == nullptr) {
      url = argv[i];
    }
  }
  if (url == nullptr) {
    std::fprintf(stderr, "usage: %s URL [--exit-after-load] [--maximized]\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare_webview");
  if (state.maximized) {
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_maximize(GTK_WINDOW(window));
  } else {
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  }
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &state);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
