#include "signin/program/signout_watch.h"

#include <chrono>
#include <thread>

#include "runtime/fatal.h"
#include "runtime/thread.h"
#include "shared-signin/src/signed_out_marker.h"
#include "shared-signin/src/signin_dir.h"
#include "signin/core/signin_context.h"
#include "signin/program/signin_hooks.h"
#include "url/url.h"

namespace tilvo::signin {

namespace {
constexpr auto kWatchInterval = std::chrono::milliseconds(1500);

// Whether the window can still answer a query: its address, or, for a window that has not
// committed a load yet, its visibility.
bool window_answers(const fw::Window& window) {
  return window.current_url().has_value() || window.is_visible().has_value();
}
}  // namespace

bool check_signed_out_elsewhere(fw::Window& window, const SigninDir& dir,
                                const std::string& wall_address) {
  const std::int64_t ts = read_signed_out_at(dir);
  if (ts > last_seen_signed_out_at.load()) {
    last_seen_signed_out_at.exchange(ts);
    log_line("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    // Best effort: the marker counts as seen either way, so it is not acted on twice.
    (void)window.clear_all_browsing_data();
    if (auto wall = fw::url::Url::parse(wall_address)) {
      return window.navigate(*wall).has_value();
    }
  }
  return window_answers(window);
}

void run_signout_watcher(fw::Window window, SigninDir dir, std::string wall_address) {
  do {
    std::this_thread::sleep_for(kWatchInterval);
  } while (check_signed_out_elsewhere(window, dir, wall_address));
}

void register_signout_watch(fw::Window main_window, std::string start_address) {
  if (!shared_signin_enabled()) return;
  // Found once here, so neither the focus listener nor the watcher thread reads the environment.
  SigninDir dir = signin_dir();
  fw::Window listener_window = main_window;
  std::string listener_wall = start_address;
  // Without the focus listener the watcher thread below still notices a sign-out elsewhere.
  (void)main_window.on_window_event(
      [window = std::move(listener_window), dir,
       wall = std::move(listener_wall)](const fw::WindowEvent& event) mutable {
        if (event.kind == fw::WindowEvent::Kind::Focused && event.focused) {
          // Whether it acted changes nothing for the listener.
          (void)check_signed_out_elsewhere(window, dir, wall);
        }
      });
  // A detached thread with the usual stack of new threads (not the process's stack limit).
  auto started = fw::runtime::spawn_detached(
      fw::runtime::kDefaultThreadStackBytes, [window = std::move(main_window), dir = std::move(dir),
                                              wall = std::move(start_address)]() mutable {
        run_signout_watcher(std::move(window), std::move(dir), std::move(wall));
      });
  if (!started) fw::fatal("failed to spawn thread");
}

}  // namespace tilvo::signin
