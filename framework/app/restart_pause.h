// How long a window waits before it loads its page again once its web process has ended
// without being asked to: a second at first, doubling with every end that follows soon after
// the one before, up to a minute. A page that keeps ending its web process is then loaded at
// most once a minute, never in a busy loop; one that stayed up a while starts again at a second.
#pragma once

#include <chrono>
#include <optional>

namespace fw::detail {

class RestartPause {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirst{1000};
  static constexpr std::chrono::milliseconds kLongest{60000};
  // An end this long after the previous pause ran out counts as a first one again.
  static constexpr std::chrono::milliseconds kSteady{60000};

  // The pause before the next load, for a web process that ended at `now`.
  std::chrono::milliseconds next(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_end_;
  std::chrono::milliseconds pause_{0};
};

}  // namespace fw::detail
