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
  // Registration moves the empty slot into place; the moved-to slot gets a lock of its own.
  DownloadSlot(DownloadSlot&& other) noexcept : state(std::move(other.state)) {}

  std::mutex lock;
  State state;
};

void tilvo_update_begin(fw::Invoke& call);    // synchronous
void tilvo_update_chunk(fw::Invoke& call);    // synchronous
void tilvo_update_install(fw::Invoke& call);  // synchronous

}  // namespace tilvo
