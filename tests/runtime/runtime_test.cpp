#include "runtime/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/app.h"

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

// From here on no thread of this process can start: the default stack of a new thread is
// larger than any address space, so mapping it fails and pthread_create answers EAGAIN.
void make_thread_starts_fail() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, SIZE_MAX / 4) != 0 ||
      pthread_setattr_default_np(&attr) != 0) {
    std::fputs("cannot make thread starts fail\n", stderr);
    std::_Exit(2);
  }
  pthread_attr_destroy(&attr);
}

// The answers a page call's responder gave.
struct Answers {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;
  bool ok = false;
  fw::Json value;

  void record(bool answer_ok, fw::Json answer) {
    std::lock_guard lk(mu);
    ++count;
    ok = answer_ok;
    value = std::move(answer);
    cv.notify_all();
  }
  std::string wait_first() {
    std::unique_lock lk(mu);
    cv.wait_for(lk, 30s, [&] { return count > 0; });
    return "answers=" + std::to_string(count) + " ok=" + (ok ? "true" : "false") +
           " value=" + value.dump();
  }
};

// Hands a pool a page call's task, which answers the call when it runs, after thread starts
// have begun to fail; with `thread_running`, one thread of the pool started before that and is
// busy meanwhile. Returns what the call was answered, and whether its task ran.
std::string call_when_threads_cannot_start(void (*submit)(std::function<void()>),
                                           bool thread_running) {
  auto busy = std::make_shared<Gate>();
  if (thread_running) {
    submit([busy] {
      busy->arrive();
      busy->wait_open();
    });
    if (!busy->wait_arrived(1)) return "the first thread never ran";
  }
  make_thread_starts_fail();
  auto answers = std::make_shared<Answers>();
  auto responder =
      std::make_shared<fw::Responder>([answers](bool ok, fw::Json v) { answers->record(ok, v); });
  auto ran = std::make_shared<std::atomic<bool>>(false);
  submit([responder, ran] {
    *ran = true;
    responder->resolve("ran");
  });
  responder.reset();  // the task is now its only owner
  busy->release();
  std::string outcome = answers->wait_first();
  return outcome + " ran=" + (ran->load() ? "true" : "false");
}

// A task whose thread cannot be started is answered once: with an error when no thread of its
// pool is left to take it, by a thread already running otherwise. Each case runs in a process
// of its own (the threadsafe death-test style starts the test binary afresh), since a pool's
// threads live as long as the process.
TEST(Runtime, TaskWhoseThreadCannotStartIsAnsweredOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dropped =
      R"(answers=1 ok=false value="the command was dropped without an answer" ran=false)";
  const std::string ran = R"(answers=1 ok=true value="ran" ran=true)";
  struct Case {
    const char* name;
    void (*submit)(std::function<void()>);
    bool thread_running;
    std::string outcome;
  };
  const Case cases[] = {
      {"worker", fw::runtime::spawn, false, "cannot start a worker thread.*\n" + dropped},
      {"blocking", fw::runtime::spawn_blocking_raw, false,
       "cannot start a blocking thread.*\n" + dropped},
      {"worker", fw::runtime::spawn, true, "cannot start a worker thread.*\n" + ran},
      {"blocking", fw::runtime::spawn_blocking_raw, true,
       "cannot start a blocking thread.*\n" + ran},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.thread_running ? ", a thread running" : ", no thread"));
    EXPECT_EXIT(
        {
          std::string outcome = call_when_threads_cannot_start(c.submit, c.thread_running);
          std::fprintf(stderr, "%s\n", outcome.c_str());
          std::_Exit(0);
        },
        testing::ExitedWithCode(0), c.outcome);
  }
}

}  // namespace
