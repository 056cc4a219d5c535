// Helpers for the sign-in tests: environment variables set for one scope (the tests' shared
// helper), temporary directories, sign-in directories named either way, small file writes.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shared-signin/src/signin_dir.h"
#include "support/scoped_env.h"

namespace tilvo::signin {

using test::ScopedEnv;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "signin-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Undo any read-only fixture so the tree can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A sign-in directory at `path` whose name the program chose (its default place).
inline SigninDir program_dir(const std::filesystem::path& path) { return {path, Naming::Program}; }
// One the user named (TILVO_SIGNIN_DIR).
inline SigninDir user_dir(const std::filesystem::path& path) { return {path, Naming::User}; }

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Sets a file's modification time to `age` before now (negative: in the future), to the
// nanosecond.
inline void set_age(const std::filesystem::path& path, std::chrono::nanoseconds age) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto t = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) - age;
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = secs.count();
  times[0].tv_nsec = times[1].tv_nsec = (t - secs).count();
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace tilvo::signin
