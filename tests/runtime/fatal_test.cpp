// The fatal end: the report on the standard error stream, then the exit status, from any thread.
#include "runtime/fatal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

TEST(FatalDeathTest, ReportsAndEndsWithItsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string report;
    int code;
  };
  const Case cases[] = {
      {"invalid start address", fw::kFatalExitCode},
      {"Failed to setup app: boom", fw::kSetupFailedExitCode},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(fw::fatal(c.report, c.code), testing::ExitedWithCode(c.code),
                "^" + c.report + "\n$")
        << c.report;
  }
  EXPECT_EQ(fw::kFatalExitCode, 101);
  EXPECT_EQ(fw::kSetupFailedExitCode, 1);
}

TEST(FatalDeathTest, EndsTheWholeProcessFromAnotherThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::thread([] { fw::fatal("failed to spawn thread"); }).join();
        std::exit(0);
      },
      testing::ExitedWithCode(101), "^failed to spawn thread\n$");
}

}  // namespace
