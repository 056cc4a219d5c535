// Threads of the program's own, outside the pools: unnamed, started with a stack of a given size,
// either waited for or detached.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace fw::runtime {

// The stack of a new thread that has no reason for another size: 2 MiB, whatever the process's
// own stack limit is.
inline constexpr std::size_t kDefaultThreadStackBytes = 2 * 1024 * 1024;

// Runs `body` once on a new thread with a stack of `stack_bytes` and waits until it has
// finished. The error is the system's text when the thread cannot be started; `body` has then
// not run.
[[nodiscard]] std::expected<void, std::string> run_on_own_thread(
    std::size_t stack_bytes, std::move_only_function<void()> body);

// Starts `body` on a new detached thread with a stack of `stack_bytes`; nobody waits for it.
// The error is the system's text when the thread cannot be started; `body` never runs then.
[[nodiscard]] std::expected<void, std::string> spawn_detached(std::size_t stack_bytes,
                                                              std::move_only_function<void()> body);

}  // namespace fw::runtime
