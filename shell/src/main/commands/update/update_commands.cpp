#include "main/commands/update/update_commands.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "main/commands/update/update_download.h"
#include "main/commands/update/update_rules.h"
#include "platform/platform.h"
#include "runtime/fatal.h"
#include "runtime/thread.h"

namespace tilvo {
namespace {

constexpr const char* kProgressEvent = "tilvo://update-progress";
constexpr auto kExitDelay = std::chrono::milliseconds(900);

// The slot is registered by the setup hook before any window exists; its absence is a
// framework state error, answered like one.
DownloadSlot* slot_of(fw::Invoke& call) {
  auto* slot = call.app_handle().state<DownloadSlot>();
  if (!slot)
    call.responder.reject("state not managed for field `slot` on command `" + call.command + "`");
  return slot;
}

}  // namespace

fw::Status emit_update_progress(const fw::AppHandle& app, const UpdateProgress& progress) {
  return app.emit_json_text(kProgressEvent, update::progress_json(progress));
}

void exit_after_installer(fw::AppHandle app) {
  std::this_thread::sleep_for(kExitDelay);
  if (!app.exit(0)) {
    app.cleanup_before_exit();
    std::_Exit(0);
  }
}

void tilvo_update_begin(fw::Invoke& call) {
  DownloadSlot* slot = slot_of(call);
  if (!slot) return;
  auto args = call.args();
  auto filename = args.required_string("filename");
  if (!filename) return call.responder.reject(filename.error());
  auto total = args.optional_u64("total");
  if (!total) return call.responder.reject(total.error());

  auto path = update::begin_download(*slot, *filename, *total, fw::platform::temp_dir());
  if (!path) return call.responder.reject(path.error());
  call.responder.resolve(update::path_text(*path));
}

void tilvo_update_chunk(fw::Invoke& call) {
  fw::AppHandle app = call.app_handle();
  DownloadSlot* slot = slot_of(call);
  if (!slot) return;
  auto data = call.args().required_string("data");
  if (!data) return call.responder.reject(data.error());

  auto progress = update::append_chunk(*slot, *data);
  if (!progress) return call.responder.reject(progress.error());
  // The page learns of progress through the event, but the reply alone is enough to go on.
  (void)emit_update_progress(app, *progress);
  call.responder.resolve(progress->received);
}

void tilvo_update_install(fw::Invoke& call) {
  fw::AppHandle app = call.app_handle();
  DownloadSlot* slot = slot_of(call);
  if (!slot) return;

  auto path = update::start_installer(*slot);
  if (!path) return call.responder.reject(path.error());
  auto started = fw::runtime::spawn_detached(fw::runtime::kDefaultThreadStackBytes,
                                             [app] { exit_after_installer(app); });
  if (!started) fw::fatal("failed to spawn thread: " + started.error());
  call.responder.resolve(update::path_text(*path));
}

}  // namespace tilvo
