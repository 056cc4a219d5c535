// Page commands that act on windows: control of the calling window, further windows of this
// process, and new instances of the program.
#pragma once

#include "app/app.h"

namespace tilvo {

void tilvo_window_ctl(fw::Invoke& call);       // asynchronous
void tilvo_open_window(fw::Invoke& call);      // asynchronous
void tilvo_open_app_window(fw::Invoke& call);  // synchronous

}  // namespace tilvo
