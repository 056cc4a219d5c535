// Stand-in programs on PATH for tests: each records its argument list into a log file and ends
// with a chosen code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class FakePath {
 public:
  // A fresh temporary folder with a bin/ folder that replaces PATH while the object lives.
  // `keep_system` also keeps /usr/bin:/bin after it (for `sh`, `sleep` and the like).
  explicit FakePath(bool keep_system = false);
  ~FakePath();
  FakePath(const FakePath&) = delete;
  FakePath& operator=(const FakePath&) = delete;

  // Installs `bin/NAME`, which logs "NAME" and then its arguments to log() and exits `code`.
  void add_recorder(const std::string& name, int code = 0);
  // Installs `bin/NAME` with the given shell body.
  void add_script(const std::string& name, const std::string& body);
  void remove(const std::string& name);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path log() const { return root_ / "calls.log"; }
  // The recorded calls, each as its program name followed by its arguments.
  std::vector<std::vector<std::string>> calls() const;
  // Waits until at least `n` calls are recorded (a detached child may still be starting).
  std::vector<std::vector<std::string>> wait_calls(std::size_t n) const;

 private:
  std::filesystem::path root_;
  std::string old_path_;
  bool had_path_ = false;
};

std::string read_file(const std::filesystem::path& p);

}  // namespace testing_support
