// The program's own threads: the stack size they are given, waiting or detaching, and a start
// that fails.
#include "runtime/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace {

struct Seen {
  std::thread::id id;
  std::size_t stack_bytes = 0;
  int detach_state = -1;
};

Seen look_at_this_thread() {
  Seen seen;
  seen.id = std::this_thread::get_id();
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &seen.stack_bytes);
    pthread_attr_getdetachstate(&attr, &seen.detach_state);
    pthread_attr_destroy(&attr);
  }
  return seen;
}

constexpr std::size_t kSizes[] = {fw::runtime::kDefaultThreadStackBytes, 8 * 1024 * 1024};

TEST(OwnThread, RunsOnceOnAJoinableThreadWithTheAskedStackAndIsWaitedFor) {
  for (const std::size_t size : kSizes) {
    Seen seen;
    int runs = 0;
    auto ran = fw::runtime::run_on_own_thread(size, [&] {
      seen = look_at_this_thread();
      ++runs;
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(runs, 1);
    EXPECT_NE(seen.id, std::this_thread::get_id());
    EXPECT_EQ(seen.stack_bytes, size);
    EXPECT_EQ(seen.detach_state, PTHREAD_CREATE_JOINABLE);
  }
}

TEST(OwnThread, DetachedThreadGetsTheAskedStackAndOwnsWhatItCaptured) {
  for (const std::size_t size : kSizes) {
    std::promise<std::pair<Seen, int>> seen;
    auto result = seen.get_future();
    auto owned = std::make_unique<int>(7);  // a move-only capture
    auto started = fw::runtime::spawn_detached(size, [&seen, owned = std::move(owned)] {
      seen.set_value({look_at_this_thread(), *owned});
    });
    ASSERT_TRUE(started) << started.error();
    const auto [s, captured] = result.get();
    EXPECT_EQ(captured, 7);
    EXPECT_NE(s.id, std::this_thread::get_id());
    EXPECT_EQ(s.stack_bytes, size);
    EXPECT_EQ(s.detach_state, PTHREAD_CREATE_DETACHED);
  }
}

TEST(OwnThread, AStackTooSmallToStartIsAnErrorAndTheBodyNeverRuns) {
  bool ran_body = false;
  auto waited = fw::runtime::run_on_own_thread(1, [&] { ran_body = true; });
  ASSERT_FALSE(waited);
  EXPECT_FALSE(waited.error().empty());
  auto detached = fw::runtime::spawn_detached(1, [&] { ran_body = true; });
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error(), waited.error());
  EXPECT_FALSE(ran_body);
}

}  // namespace
