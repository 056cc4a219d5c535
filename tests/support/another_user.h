// Test support: hands a file or folder to another user of the machine ("nobody"), as a
// neighbour sharing the temporary folder would own it. Only the superuser can do that; without
// it the case cannot be shown, which fails the test under CI=true and skips it, saying why,
// elsewhere. A test calling this returns when `testing::Test::IsSkipped()` or
// `HasFatalFailure()` says so. Header-only; include "support/another_user.h".
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace tilvo::test {

inline constexpr uid_t kNobody = 65534;

inline void give_to_another_user(const std::filesystem::path& path) {
  if (::geteuid() != 0) {
    constexpr const char* kWhy = "needs root to give a file to another user (chown to nobody)";
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string_view(ci) == "true") FAIL() << kWhy;
    GTEST_SKIP() << kWhy;
  }
  ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path << ": " << std::strerror(errno);
}

}  // namespace tilvo::test
