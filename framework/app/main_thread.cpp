// The main thread's task queue: one queue under a lock plus a single wake-up of the GTK loop.
// Keeping our own queue (instead of one idle source per task) lets the end of the loop drop
// every queued task at once, which wakes the threads waiting in run_sync.
#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "app/internal.h"

namespace fw {
namespace {

enum class LoopState { NotStarted, Running, Ended };

struct Queue {
  std::mutex mu;
  std::deque<std::function<void()>> tasks;
  LoopState state = LoopState::NotStarted;
  bool wake_scheduled = false;
  // Set once the loop has started on its thread; read without the lock, since every reply
  // and window call asks for it.
  std::atomic<std::thread::id> main_id;
};

Queue& queue() {
  static Queue q;
  return q;
}

gboolean drain(gpointer);

// Caller holds q.mu.
void schedule_wake(Queue& q) {
  if (q.state == LoopState::Running && !q.wake_scheduled && !q.tasks.empty()) {
    q.wake_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}

// Runs the tasks queued so far; later ones wait for the next wake-up. So once a task has
// ended the loop, the tasks behind it are dropped (their waiters released) instead of run.
gboolean drain(gpointer) {
  auto& q = queue();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q.mu);
    q.wake_scheduled = false;
    if (q.state != LoopState::Running) return G_SOURCE_REMOVE;
    batch.swap(q.tasks);
  }
  for (auto& task : batch) {
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "main thread task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "main thread task failed\n");
    }
    task = nullptr;  // release its captures (and wake its waiter) now
  }
  std::lock_guard lock(q.mu);
  schedule_wake(q);
  return G_SOURCE_REMOVE;
}

// Wakes a run_sync caller when the posted task is destroyed, run or not.
struct SyncState {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool ran = false;
};

struct DoneSignal {
  std::shared_ptr<SyncState> s;
  ~DoneSignal() {
    if (!s) return;
    std::lock_guard lock(s->mu);
    s->done = true;
    s->cv.notify_all();
  }
};

}  // namespace

namespace detail::loop {
void started() {
  auto& q = queue();
  std::lock_guard lock(q.mu);
  q.main_id.store(std::this_thread::get_id(), std::memory_order_release);
  q.state = LoopState::Running;
  schedule_wake(q);
}

void ended() {
  auto& q = queue();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(q.mu);
    q.state = LoopState::Ended;
    dropped.swap(q.tasks);
  }
  // Destroyed outside the lock: their destructors wake the threads that wait for them.
  dropped.clear();
}
}  // namespace detail::loop

// The id is the default (no thread's) until the loop has started.
bool main_thread::is_current() {
  return queue().main_id.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool main_thread::post(std::function<void()> fn) {
  auto& q = queue();
  std::lock_guard lock(q.mu);
  if (q.state == LoopState::Ended) return false;
  q.tasks.push_back(std::move(fn));
  schedule_wake(q);
  return true;
}

bool main_thread::run_sync_void(std::function<void()> fn) {
  if (is_current()) {
    {
      auto& q = queue();
      std::lock_guard lock(q.mu);
      if (q.state != LoopState::Running) return false;
    }
    fn();
    return true;
  }
  auto state = std::make_shared<SyncState>();
  auto signal = std::make_shared<DoneSignal>();
  signal->s = state;
  bool posted = post([signal, &fn] {
    fn();
    std::lock_guard lock(signal->s->mu);
    signal->s->ran = true;
  });
  signal.reset();
  if (!posted) return false;
  std::unique_lock lock(state->mu);
  state->cv.wait(lock, [&] { return state->done; });
  return state->ran;
}

}  // namespace fw
