#include "shared-signin/src/device_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "test_env.h"

namespace tilvo::signin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::int64_t mtime_ns(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::int64_t wall_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DeviceLock, TakesCreatesAndReleasesTheFile) {
  TempDir tmp;
  const auto dir = tmp.path() / "nested" / "signin";
  auto lock = acquire_device_lock(program_dir(dir), 0ms);
  ASSERT_TRUE(lock.has_value());
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(lock->path(), dir / "device.lock");
  EXPECT_EQ(read_all(dir / "device.lock"), std::to_string(::getpid()));
  lock->release();
  EXPECT_FALSE(lock->held());
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST(DeviceLock, ReleaseTwiceDeletesOnlyOnce) {
  TempDir tmp;
  auto first = acquire_device_lock(program_dir(tmp.path()), 0ms);
  ASSERT_TRUE(first);
  first->release();
  // Someone else takes it; the first guard's second release must leave their file alone.
  auto second = acquire_device_lock(program_dir(tmp.path()), 0ms);
  ASSERT_TRUE(second);
  first->release();
  EXPECT_TRUE(fs::exists(tmp.path() / "device.lock"));
  second->release();
  EXPECT_FALSE(fs::exists(tmp.path() / "device.lock"));
}

TEST(DeviceLock, GuardReleasesWhenDestroyedAndMovesOwnership) {
  TempDir tmp;
  {
    auto lock = acquire_device_lock(program_dir(tmp.path()), 0ms);
    ASSERT_TRUE(lock);
    DeviceLock moved = std::move(*lock);
    EXPECT_FALSE(lock->held());
    EXPECT_TRUE(moved.held());
    lock->release();  // the moved-from guard owns nothing
    EXPECT_TRUE(fs::exists(tmp.path() / "device.lock"));
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "device.lock"));
}

TEST(DeviceLock, SecondTakerInTheSameProcessTimesOut) {
  TempDir tmp;
  auto first = acquire_device_lock(program_dir(tmp.path()), 0ms);
  ASSERT_TRUE(first);
  const auto start = std::chrono::steady_clock::now();
  auto second = acquire_device_lock(program_dir(tmp.path()), 300ms);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().timed_out());
  EXPECT_GE(waited, 300ms);  // it really waited for the whole timeout
  EXPECT_TRUE(fs::exists(tmp.path() / "device.lock"));
}

TEST(DeviceLock, ZeroTimeoutMakesOneAttempt) {
  TempDir tmp;
  write_file(tmp.path() / "device.lock", "999");
  const auto start = std::chrono::steady_clock::now();
  auto lock = acquire_device_lock(program_dir(tmp.path()), 0ms);
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().timed_out());
  EXPECT_LT(std::chrono::steady_clock::now() - start, kLockPollInterval);  // no poll pause
}

TEST(DeviceLock, StaleRuleByModificationTime) {
  struct Case {
    std::chrono::nanoseconds age;
    bool broken;
  };
  const Case cases[] = {
      {20s, false},                        // exactly 20 s is not stale
      {19s, false},    {20s + 1ms, true},  // just over 20 s
      {3600s, true},   {-5s, false},       // a future time is never stale
      {-3600s, false},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const auto path = tmp.path() / "device.lock";
    write_file(path, "1");
    // The 20 s case must still be at most 20 s old when the lock looks at it; its age grows
    // while the test runs, so it is set a little younger than 20 s by the wait ahead.
    set_age(path, c.age == 20s ? c.age - 50ms : c.age);
    auto lock = acquire_device_lock(program_dir(tmp.path()), 0ms);
    EXPECT_EQ(lock.has_value(), c.broken) << c.age.count();
    if (c.broken) {
      EXPECT_EQ(read_all(path), std::to_string(::getpid()));
    } else {
      EXPECT_TRUE(lock.error().timed_out());
      EXPECT_EQ(read_all(path), "1");  // the other holder's file is untouched
    }
  }
}

TEST(DeviceLock, FutureFileMakesTheCallerWaitTheFullTimeout) {
  TempDir tmp;
  write_file(tmp.path() / "device.lock", "1");
  set_age(tmp.path() / "device.lock", -60s);
  const auto start = std::chrono::steady_clock::now();
  auto lock = acquire_device_lock(program_dir(tmp.path()), 200ms);
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().timed_out());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

TEST(DeviceLock, UndeletableStaleFileGivesUpByTheTimeout) {
  TempDir tmp;
  // A directory in the lock's place: create-new fails as "exists", its time can be made old,
  // and no unlink can remove it, whoever runs the test.
  const auto path = tmp.path() / "device.lock";
  fs::create_directory(path);
  write_file(path / "keep", "x");
  set_age(path, 3600s);
  const auto start = std::chrono::steady_clock::now();
  auto lock = acquire_device_lock(program_dir(tmp.path()), 300ms);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().timed_out());
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 3s);  // ended by about the timeout instead of spinning
}

TEST(DeviceLock, IoErrorsCarryTheSystemsText) {
  TempDir tmp;
  write_file(tmp.path() / "file", "x");
  auto not_a_dir = acquire_device_lock(program_dir(tmp.path() / "file"), 0ms);
  ASSERT_FALSE(not_a_dir);
  ASSERT_FALSE(not_a_dir.error().timed_out());
  EXPECT_FALSE(std::get<LockError::Io>(not_a_dir.error().kind).message.empty());

  auto too_long = acquire_device_lock(program_dir(tmp.path() / std::string(300, 'n')), 0ms);
  ASSERT_FALSE(too_long);
  EXPECT_FALSE(too_long.error().timed_out());
}

TEST(DeviceLock, PlantedSymlinkIsNeverFollowed) {
  // In a shared temporary folder someone may plant a link where the lock goes; taking the lock
  // must not create or write the file it points to.
  TempDir tmp;
  const auto target = tmp.path() / "victim";
  fs::create_symlink(target, tmp.path() / "device.lock");
  auto lock = acquire_device_lock(program_dir(tmp.path()), 0ms);
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().timed_out());
  EXPECT_FALSE(fs::exists(target));
}

TEST(DeviceLock, HolderKeepsItsFileFresh) {
  TempDir tmp;
  auto lock = acquire_device_lock(program_dir(tmp.path()), 0ms);
  ASSERT_TRUE(lock);
  const auto path = tmp.path() / "device.lock";
  set_age(path, 19s);  // as if the operation had already been running for 19 s
  std::this_thread::sleep_for(kLockRefreshInterval + 1s);
  // The refresher has touched it: no other taker would judge it stale.
  EXPECT_GT(mtime_ns(path),
            wall_ns() - std::chrono::nanoseconds(kLockRefreshInterval + 2s).count());
  auto other = acquire_device_lock(program_dir(tmp.path()), 0ms);
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().timed_out());
  lock->release();
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace tilvo::signin
