#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A gate the tasks wait at; the generous limit only turns a deadlock into a failure.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  bool open = false;

  void arrive() {
    std::lock_guard lk(mu);
    ++arrived;
    cv.notify_all();
  }
  bool wait_arrived(int n) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, 30s, [&] { return arrived >= n; });
  }
  bool wait_open() {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, 30s, [&] { return open; });
  }
  void release() {
    std::lock_guard lk(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(Runtime, EveryWorkerTaskRuns) {
  constexpr int kTasks = 500;
  auto gate = std::make_shared<Gate>();
  std::atomic<int> sum{0};
  for (int i = 1; i <= kTasks; ++i) {
    fw::runtime::spawn([&sum, gate, i] {
      sum += i;
      gate->arrive();
    });
  }
  ASSERT_TRUE(gate->wait_arrived(kTasks));
  EXPECT_EQ(sum.load(), kTasks * (kTasks + 1) / 2);
}

TEST(Runtime, BlockingFutureCarriesResultAndException) {
  auto value = fw::runtime::spawn_blocking<int>([] { return 42; });
  EXPECT_EQ(value.get(), 42);
  auto failing =
      fw::runtime::spawn_blocking<int>([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
}

// Blocking work never occupies the workers: with more blocking tasks parked than there are
// worker threads, worker tasks still run.
TEST(Runtime, BlockingPoolIsSeparateAndGrows) {
  const int parked = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) * 2 + 4;
  auto gate = std::make_shared<Gate>();
  std::mutex ids_mu;
  std::set<std::thread::id> ids;
  for (int i = 0; i < parked; ++i) {
    fw::runtime::spawn_blocking_raw([gate, &ids, &ids_mu] {
      {
        std::lock_guard lk(ids_mu);
        ids.insert(std::this_thread::get_id());
      }
      gate->arrive();
      gate->wait_open();
    });
  }
  // All of them are waiting at once, so the pool grew to one thread each.
  ASSERT_TRUE(gate->wait_arrived(parked));
  {
    std::lock_guard lk(ids_mu);
    EXPECT_EQ(static_cast<int>(ids.size()), parked);
  }
  auto worker_ran = std::make_shared<Gate>();
  fw::runtime::spawn([worker_ran] { worker_ran->arrive(); });
  EXPECT_TRUE(worker_ran->wait_arrived(1));
  gate->release();
}

TEST(Runtime, ThrowingTasksDoNotKillThePool) {
  const int n = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) * 3;
  testing::internal::CaptureStderr();
  // The pools release a task's captured state after logging its failure, so the last owner
  // of `token` going away means the log line is written.
  auto thrown = std::make_shared<Gate>();
  struct ArriveOnDestroy {
    std::shared_ptr<Gate> gate;
    ~ArriveOnDestroy() { gate->arrive(); }
  };
  for (int i = 0; i < n; ++i) {
    fw::runtime::spawn([token = std::make_shared<ArriveOnDestroy>(thrown)] {
      throw std::runtime_error("task exploded");
    });
    fw::runtime::spawn_blocking_raw(
        [token = std::make_shared<ArriveOnDestroy>(thrown)] { throw 7; });
  }
  ASSERT_TRUE(thrown->wait_arrived(2 * n));
  // Later tasks still run on both pools.
  auto after = std::make_shared<Gate>();
  for (int i = 0; i < n; ++i) {
    fw::runtime::spawn([after] { after->arrive(); });
    fw::runtime::spawn_blocking_raw([after] { after->arrive(); });
  }
  EXPECT_TRUE(after->wait_arrived(2 * n));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("task exploded"), std::string::npos) << log;
  EXPECT_NE(log.find("non-standard exception"), std::string::npos) << log;
}

}  // namespace
