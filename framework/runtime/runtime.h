// The asynchronous runtime: a worker pool for asynchronous page commands and a separate
// pool for blocking work. Tasks run detached.
#pragma once

#include <functional>
#include <future>
#include <memory>

namespace fw::runtime {

// Runs `task` on a worker thread. An exception escaping the task is caught and logged. When no
// thread can be started and none is left to take the waiting tasks, they are released unrun
// (a page call's responder then answers with an error).
void spawn(std::function<void()> task);

// Runs `task` on a thread of the blocking pool, with the same release when no thread starts.
void spawn_blocking_raw(std::function<void()> task);

// Runs `task` on the blocking pool; the future holds its result, or the exception it threw.
template <class T>
std::future<T> spawn_blocking(std::function<T()> task) {
  auto packaged = std::make_shared<std::packaged_task<T()>>(std::move(task));
  auto fut = packaged->get_future();
  spawn_blocking_raw([packaged] { (*packaged)(); });
  return fut;
}

}  // namespace fw::runtime
