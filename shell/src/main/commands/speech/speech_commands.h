// Speech through the desktop's speech engine (spd-say).
#pragma once

#include "app/app.h"

namespace tilvo {

void tts_available(fw::Invoke& call);  // synchronous
void tts_speak(fw::Invoke& call);      // synchronous
void tts_stop(fw::Invoke& call);       // synchronous

}  // namespace tilvo
