#include "shared-signin/src/signin_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "shared-signin/src/device_lock.h"
#include "shared-signin/src/signed_out_marker.h"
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
    const SigninDir dir = signin_dir();
    EXPECT_EQ(dir.path, fs::path("/run/user/1000") / c.name) << c.home.value_or("(unset)");
    EXPECT_EQ(dir.naming, Naming::Program);
  }
}

TEST(SigninDir, ChoosesTheBaseByTheEnvironment) {
  struct Case {
    std::optional<std::string> signin_dir;
    std::optional<std::string> runtime;
    std::optional<std::string> tmpdir;
    std::string expected;
    Naming naming = Naming::Program;
  };
  const Case cases[] = {
      // An explicit directory is used verbatim, without the hashed name: the user named it.
      {"/srv/shared sign in", "/run/user/7", "/var/tmp", "/srv/shared sign in", Naming::User},
      {"/run/user/7/tilvo-signin-8601ec8c", "/run/user/7", "/var/tmp",
       "/run/user/7/tilvo-signin-8601ec8c", Naming::User},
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
    const SigninDir dir = signin_dir();
    EXPECT_EQ(dir.path, fs::path(c.expected));
    EXPECT_EQ(dir.naming, c.naming) << c.expected;
  }
}

std::expected<owner_only::OwnedFd, std::string> create_signin_dir(const fs::path& dir) {
  return open_signin_dir(program_dir(dir), Create::WithParents);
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
  auto opened = open_signin_dir(program_dir(tmp.path() / "missing"), Create::No);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(),
            "No such file or directory (" + (tmp.path() / "missing").string() + ")");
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
  EXPECT_EQ(made.error(), "Not a directory (" + file.string() + ")");
  auto below = create_signin_dir(file / "sub");
  ASSERT_FALSE(below.has_value());
  EXPECT_EQ(below.error(), "Not a directory (" + (file / "sub").string() + ")");
}

// Every sign-in step on a directory, by whose choice its name was and its mode beforehand
// (none: missing). Reading the marker (the watch's poll) changes nothing and trusts only a
// directory that nobody but its owner may write in. The lock and the marker writer make a
// missing one 0700 and close one of the program's naming to group and others; one the user named
// keeps its mode while only its owner may write in it, and is refused, left as it was, when
// group or others may.
struct StepsCase {
  const char* name;
  Naming naming;
  std::optional<mode_t> mode;
  bool read_before_lock;  // the marker reads before any lock has touched the directory
  bool refused;           // every step refuses it
  mode_t after;           // its mode after the lock and the writer
};
void PrintTo(const StepsCase& c, std::ostream* os) { *os << c.name; }

constexpr char kOpenToOthers[] = "the sign-in directory is writable by group or others";

const StepsCase kStepsCases[] = {
    {"UserNamedOpenToRead", Naming::User, 0755, true, false, 0755},
    {"UserNamedGroupMayRead", Naming::User, 0750, true, false, 0750},
    {"UserNamedOwnerOnly", Naming::User, 0700, true, false, 0700},
    {"UserNamedGroupMayWrite", Naming::User, 0775, false, true, 0775},
    {"UserNamedOthersMayWrite", Naming::User, 0757, false, true, 0757},
    {"UserNamedLikeTheTemporaryFolder", Naming::User, 01777, false, true, 01777},
    {"UserNamedMissing", Naming::User, std::nullopt, false, false, 0700},
    {"ProgramNamedOpenToRead", Naming::Program, 0755, true, false, 0700},
    {"ProgramNamedOpenToEveryone", Naming::Program, 0777, false, false, 0700},
    {"ProgramNamedMissing", Naming::Program, std::nullopt, false, false, 0700},
};

class SigninSteps : public testing::TestWithParam<StepsCase> {};

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_P(SigninSteps, ChangeOnlyWhatTheProgramNamed) {
  using namespace std::chrono_literals;
  const auto& c = GetParam();
  TempDir tmp;
  const SigninDir dir{tmp.path() / "signin", c.naming};
  const auto marker = dir.path / kSignedOutMarkerName;
  if (c.mode) {
    ASSERT_EQ(::mkdir(dir.path.c_str(), 0700), 0);
    write_file(marker, "42");
    ASSERT_EQ(::chmod(dir.path.c_str(), *c.mode), 0);
  }

  EXPECT_EQ(read_signed_out_at(dir), c.read_before_lock ? 42 : 0);
  if (c.mode) {
    EXPECT_EQ(mode_of(dir.path), *c.mode) << "the reader changed the mode";
  } else {
    EXPECT_FALSE(fs::exists(dir.path)) << "the reader made the directory";
  }

  auto lock = acquire_device_lock(dir, 0ms);
  auto raised = raise_signed_out_at(dir);
  if (c.refused) {
    const std::string text =
        std::string(kOpenToOthers) + "; refusing to use it (" + dir.path.string() + ")";
    ASSERT_FALSE(lock.has_value());
    ASSERT_FALSE(lock.error().timed_out());
    EXPECT_EQ(std::get<LockError::Io>(lock.error().kind).message, text);
    ASSERT_FALSE(raised.has_value());
    EXPECT_EQ(raised.error(), text);
    EXPECT_EQ(read_signed_out_at(dir), 0);
    EXPECT_FALSE(fs::exists(dir.path / "device.lock"));
    EXPECT_EQ(read_all(marker), "42");
  } else {
    ASSERT_TRUE(lock.has_value());
    EXPECT_TRUE(fs::exists(dir.path / "device.lock"));
    lock->release();
    ASSERT_TRUE(raised.has_value()) << raised.error();
    EXPECT_GT(*raised, 42);
    EXPECT_EQ(read_signed_out_at(dir), *raised);
  }
  EXPECT_EQ(mode_of(dir.path), c.after);
}

INSTANTIATE_TEST_SUITE_P(Table, SigninSteps, testing::ValuesIn(kStepsCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
