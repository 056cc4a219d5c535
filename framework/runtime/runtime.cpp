#include "runtime/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace fw::runtime {
namespace {

using namespace std::chrono_literals;

void run_guarded(const std::function<void()>& task, const char* pool) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[runtime] a %s task failed: %s\n", pool, e.what());
  } catch (...) {
    std::fprintf(stderr, "[runtime] a %s task failed with a non-standard exception\n", pool);
  }
}

// A queue served by threads. `min_threads` threads stay for the life of the process; more are
// started while tasks wait and no thread is idle, up to `max_threads`, and those extra threads
// end after `idle_timeout` without work. The pools are never destroyed: their threads are
// detached and may still be running while the process ends.
class Pool {
 public:
  Pool(const char* name, std::size_t min_threads, std::size_t max_threads,
       std::chrono::milliseconds idle_timeout)
      : name_(name), min_(min_threads), max_(max_threads), idle_timeout_(idle_timeout) {}

  void submit(std::function<void()> task) {
    std::unique_lock lk(mu_);
    queue_.push_back(std::move(task));
    if (queue_.size() > idle_ && threads_ < max_) {
      ++threads_;
      lk.unlock();
      try {
        std::thread([this] { loop(); }).detach();
      } catch (const std::system_error& e) {
        std::fprintf(stderr, "[runtime] cannot start a %s thread: %s\n", name_, e.what());
        // With no thread left to take them, the waiting tasks are released unrun, outside the
        // lock: what they own answers for them (a page call's responder with an error).
        std::deque<std::function<void()>> stranded;
        {
          std::lock_guard relock(mu_);
          if (--threads_ == 0) stranded.swap(queue_);
        }
        stranded.clear();
      }
      lk.lock();
    }
    cv_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      ++idle_;
      bool woke = cv_.wait_for(lk, idle_timeout_, [&] { return !queue_.empty(); });
      --idle_;
      if (!woke) {
        if (threads_ > min_) {
          --threads_;
          return;
        }
        continue;
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lk.unlock();
      run_guarded(task, name_);
      task = nullptr;  // captured state is released outside the lock
      lk.lock();
    }
  }

  const char* name_;
  const std::size_t min_, max_;
  const std::chrono::milliseconds idle_timeout_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

std::size_t worker_count() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }

Pool& workers() {
  static Pool* pool = new Pool("worker", worker_count(), worker_count(), 24h);
  return *pool;
}

// Blocking work waits on locks, files and the network, so it gets a thread whenever every
// existing one is busy.
Pool& blocking() {
  static Pool* pool = new Pool("blocking", 0, 512, 10s);
  return *pool;
}

}  // namespace

void spawn(std::function<void()> task) { workers().submit(std::move(task)); }

void spawn_blocking_raw(std::function<void()> task) { blocking().submit(std::move(task)); }

}  // namespace fw::runtime
