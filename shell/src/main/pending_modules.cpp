// TEMPORARY: placeholders for modules that other branches are still writing (speech, update,
// window commands, offline page). Each refuses honestly; each is deleted as soon as the real
// module is on main.
#include <string>

#include "main/offline_page.h"
#include "main/speech_commands.h"
#include "main/update_commands.h"
#include "main/window_commands.h"

namespace tilvo {
namespace {

constexpr const char kMissing[] = "not available in this build";

void refuse(fw::Invoke& call) { call.responder.reject(call.command + ": " + kMissing); }

}  // namespace

std::optional<std::string> find_speech_backend() { return std::nullopt; }
void tts_available(fw::Invoke& call) { refuse(call); }
void tts_speak(fw::Invoke& call) { refuse(call); }
void tts_stop(fw::Invoke& call) { refuse(call); }

void tilvo_update_begin(fw::Invoke& call) { refuse(call); }
void tilvo_update_chunk(fw::Invoke& call) { refuse(call); }
void tilvo_update_install(fw::Invoke& call) { refuse(call); }

void tilvo_window_ctl(fw::Invoke& call) { refuse(call); }
void tilvo_open_window(fw::Invoke& call) { refuse(call); }
void tilvo_open_app_window(fw::Invoke& call) { refuse(call); }

std::string offline_page_html(const OfflinePage&, int) { return kMissing; }
fw::Status install_offline_page(fw::Window&, OfflinePage) {
  return std::unexpected(std::string(kMissing));
}

}  // namespace tilvo
