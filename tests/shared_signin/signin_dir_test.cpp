#include "shared-signin/src/signin_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "test_env.h"

namespace tilvo::signin {
namespace {

namespace fs = std::filesystem;

TEST(SigninDir, HashMatchesTheSharedExamples) {
  struct Case {
    std::optional<std::string> home;
    const char* name;
  };
  const Case cases[] = {
      {std::nullopt, "tilvo-signin-84222325"}, {"", "tilvo-signin-84222325"},
      {"\xff\xfe", "tilvo-signin-84222325"},  // not UTF-8: no bytes hashed
      {"/home/user", "tilvo-signin-09ba673d"}, {"a", "tilvo-signin-8601ec8c"},
  };
  ScopedEnv dir("TILVO_SIGNIN_DIR", std::nullopt);
  ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
  for (const auto& c : cases) {
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(signin_dir(), fs::path("/run/user/1000") / c.name) << c.home.value_or("(unset)");
  }
}

TEST(SigninDir, ChoosesTheBaseByTheEnvironment) {
  struct Case {
    std::optional<std::string> signin_dir;
    std::optional<std::string> runtime;
    std::optional<std::string> tmpdir;
    std::string expected;
  };
  const Case cases[] = {
      // An explicit directory is used verbatim, without the hashed name.
      {"/srv/shared sign in", "/run/user/7", "/var/tmp", "/srv/shared sign in"},
      // An empty one is ignored.
      {"", "/run/user/7", "/var/tmp", "/run/user/7/tilvo-signin-8601ec8c"},
      {std::nullopt, "/run/user/7", "/var/tmp", "/run/user/7/tilvo-signin-8601ec8c"},
      // No runtime directory: the temporary folder.
      {std::nullopt, "", "/var/tmp", "/var/tmp/tilvo-signin-8601ec8c"},
      {std::nullopt, std::nullopt, "/var/tmp", "/var/tmp/tilvo-signin-8601ec8c"},
      {std::nullopt, std::nullopt, std::nullopt, "/tmp/tilvo-signin-8601ec8c"},
  };
  ScopedEnv home("HOME", "a");
  for (const auto& c : cases) {
    ScopedEnv a("TILVO_SIGNIN_DIR", c.signin_dir);
    ScopedEnv b("XDG_RUNTIME_DIR", c.runtime);
    ScopedEnv t("TMPDIR", c.tmpdir);
    EXPECT_EQ(signin_dir(), fs::path(c.expected));
  }
}

std::expected<owner_only::OwnedFd, std::string> create_signin_dir(const fs::path& dir) {
  return open_signin_dir(dir, owner_only::Create::WithParents);
}

TEST(SigninDir, IsCreatedForItsOwnerOnlyWithParents) {
  TempDir tmp;
  const auto dir = tmp.path() / "a" / "b" / "tilvo-signin-x";
  ASSERT_TRUE(create_signin_dir(dir).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Existing and ours: fine, and closed to group and others again.
  ::chmod(dir.c_str(), 0750);
  ASSERT_TRUE(create_signin_dir(dir).has_value());
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SigninDir, OpeningWithoutCreateMakesNothing) {
  TempDir tmp;
  auto opened = open_signin_dir(tmp.path() / "missing", owner_only::Create::No);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(tmp.path() / "missing"));
}

TEST(SigninDir, TrailingSeparatorStillMakesTheDirectoryOwnerOnly) {
  TempDir tmp;
  const auto dir = tmp.path() / "p" / "tilvo-signin-y";
  ASSERT_TRUE(create_signin_dir(dir.string() + "/").has_value());
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SigninDir, CreationFailsWithTheSystemsMessage) {
  TempDir tmp;
  const auto file = tmp.path() / "plain-file";
  write_file(file, "x");
  auto made = create_signin_dir(file);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "Not a directory");
  auto below = create_signin_dir(file / "sub");
  ASSERT_FALSE(below.has_value());
  EXPECT_EQ(below.error(), "Not a directory");
}

TEST(SharedSigninEnabled, ReadsTheSwitch) {
  struct Case {
    std::optional<std::string> value;
    bool enabled;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"0", false},
      {" 0 ", false},
      {"\t0\n", false},
      {"\u30000\u00a0", false},  // Unicode spaces trim too
      {"00", true},
      {"false", true},
      {"no", true},
      {"", true},
      {"1", true},
      {"0x", true},
      {"\xff", true},  // not UTF-8: on
  };
  for (const auto& c : cases) {
    ScopedEnv env("TILVO_SHARED_SIGNIN", c.value);
    EXPECT_EQ(shared_signin_enabled(), c.enabled) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tilvo::signin
