// The device lock under contention: threads of one process, many processes, and a holder that
// keeps the lock longer than the stale age.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shared-signin/src/device_lock.h"
#include "test_env.h"

namespace tilvo::signin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int read_counter(const fs::path& path) {
  std::ifstream in(path);
  int n = 0;
  in >> n;
  return n;
}

// One pass inside the lock: claims an "inside" marker that only one holder may have at a time,
// bumps the counter with a plain read-modify-write, and leaves. Returns false on an overlap.
bool critical_section(const fs::path& dir) {
  const auto inside = dir / "inside";
  const int fd = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  ::close(fd);
  const int n = read_counter(dir / "counter");
  std::ofstream(dir / "counter", std::ios::trunc) << n + 1;
  ::unlink(inside.c_str());
  return true;
}

TEST(DeviceLockContention, ThreadsNeverOverlap) {
  TempDir tmp;
  const auto lock_dir = tmp.path() / "signin";
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto lock = acquire_device_lock(program_dir(lock_dir), 30s);
        if (!lock || !critical_section(tmp.path())) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(read_counter(tmp.path() / "counter"), 200);
  EXPECT_FALSE(fs::exists(lock_dir / "device.lock"));
}

TEST(DeviceLockContention, SixteenProcessesNeverOverlap) {
  constexpr int kProcesses = 16;
  constexpr int kRounds = 100;
  TempDir tmp;
  const auto lock_dir = tmp.path() / "signin";
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int bad = 0;
      for (int i = 0; i < kRounds; ++i) {
        auto lock = acquire_device_lock(program_dir(lock_dir), 60s);
        if (!lock || !critical_section(tmp.path())) ++bad;
      }
      ::_exit(bad == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  int failed = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(read_counter(tmp.path() / "counter"), kProcesses * kRounds);
  EXPECT_FALSE(fs::exists(lock_dir / "device.lock"));
}

TEST(DeviceLockContention, SlowHolderIsNotBrokenAfterTheStaleAge) {
  TempDir tmp;
  const auto lock_dir = tmp.path() / "signin";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    auto lock = acquire_device_lock(program_dir(lock_dir), 0s);
    const char c = lock ? '1' : '0';
    [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
    std::this_thread::sleep_for(25s);
    // Still ours: the file holds our pid and nobody took it meanwhile.
    std::ifstream in(lock_dir / "device.lock");
    std::string content;
    in >> content;
    const bool kept = lock && content == std::to_string(::getpid());
    if (lock) lock->release();  // _exit runs no destructors
    ::_exit(kept ? 0 : 1);
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  // Well past the stale age of a file nobody refreshes.
  std::this_thread::sleep_for(kStaleLockAge + 1s);
  auto other = acquire_device_lock(program_dir(lock_dir), 3s);
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(other.error().timed_out());
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Released by its holder: free again.
  EXPECT_TRUE(acquire_device_lock(program_dir(lock_dir), 0s).has_value());
}

}  // namespace
}  // namespace tilvo::signin
