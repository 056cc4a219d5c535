// Own-page gates: the panel tells the shell it is ready, or asks for its window to be shown.
#pragma once

#include "app/app.h"

namespace tilvo {

void tilvo_app_ready(fw::Invoke& call);  // synchronous
void tilvo_gate_open(fw::Invoke& call);  // synchronous
void tilvo_gate_show(fw::Invoke& call);  // synchronous

}  // namespace tilvo
