// Speech through the desktop's speech engine (spd-say).
#pragma once

#include <optional>
#include <string>

#include "app/app.h"

namespace tilvo {

// "spd-say" when `which` finds it, else nothing.
std::optional<std::string> find_speech_backend();

void tts_available(fw::Invoke& call);  // synchronous
void tts_speak(fw::Invoke& call);      // synchronous
void tts_stop(fw::Invoke& call);       // synchronous

}  // namespace tilvo
