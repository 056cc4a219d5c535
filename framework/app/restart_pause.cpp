/*
 * Works out each pause from the previous end and pause, both kept between calls.
 */
#include "app/restart_pause.h"

#include <algorithm>

namespace fw::detail {

std::chrono::milliseconds RestartPause::next(Clock::time_point now) {
  // Measured from the previous end, so that end's own pause is added: after a pause of 4000 ms, an
  // end less than 64000 ms later makes the next pause 8000 ms.
  bool soon = last_end_ && now - *last_end_ < pause_ + kSteady;
  pause_ = soon ? std::min(pause_ * 2, kLongest) : kFirst;
  last_end_ = now;
  return pause_;
}

}  // namespace fw::detail
