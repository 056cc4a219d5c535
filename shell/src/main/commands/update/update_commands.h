// The installer update: a chunked download into the temporary folder, progress events, and
// starting the installer before the program ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/app.h"

namespace tilvo {

// Application-managed state, one per process; the commands take its lock.
struct DownloadSlot {
  struct State {
    std::optional<std::filesystem::path> path;  // the installer file being written
    std::uint64_t total = 0;                    // announced size; 0 means unknown
    std::uint64_t received = 0;                 // bytes appended since the last begin
  };
  DownloadSlot() = default;
  // Registering the slot as managed state moves a fresh one in; the lock itself cannot move,
  // so the new slot gets its own and only the state is taken over.
  DownloadSlot(DownloadSlot&& other) noexcept : state(std::move(other.state)) {}

  std::mutex lock;
  State state;
};

struct UpdateProgress;

// Emits "tilvo://update-progress" with the payload {"received":N,"total":N,"percent":N}.
[[nodiscard]] fw::Status emit_update_progress(const fw::AppHandle& app,
                                              const UpdateProgress& progress);
// The body of the thread that ends the program shortly after an installer was started.
void exit_after_installer(fw::AppHandle app);

void tilvo_update_begin(fw::Invoke& call);    // synchronous
void tilvo_update_chunk(fw::Invoke& call);    // synchronous
void tilvo_update_install(fw::Invoke& call);  // synchronous

}  // namespace tilvo
