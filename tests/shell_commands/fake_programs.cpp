#include "fake_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace testing_support {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

FakePath::FakePath(bool keep_system) {
  std::string tmpl = (fs::temp_directory_path() / "fake-path-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  fs::create_directory(root_ / "bin");
  if (const char* p = std::getenv("PATH")) {
    had_path_ = true;
    old_path_ = p;
  }
  std::string path = (root_ / "bin").string();
  if (keep_system) path += ":/usr/bin:/bin";
  ::setenv("PATH", path.c_str(), 1);
}

FakePath::~FakePath() {
  if (had_path_) {
    ::setenv("PATH", old_path_.c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void FakePath::add_script(const std::string& name, const std::string& body) {
  fs::path f = root_ / "bin" / name;
  {
    std::ofstream out(f);
    // The interpreter is named by full path: the fake PATH may hold nothing else.
    out << "#!/bin/sh\n" << body << "\n";
  }
  ::chmod(f.c_str(), 0755);
}

void FakePath::add_recorder(const std::string& name, int code) {
  // A call is its argument count and then every argument, each ended by a NUL byte (the one
  // byte no argument can hold). It is written to a temporary file and appended in one piece,
  // so calls of concurrent children never interleave.
  std::string log_path = log().string();
  add_script(name,
             "t=$(/bin/mktemp)\n"
             "/usr/bin/printf '%s\\0' $(($# + 1)) '" +
                 name +
                 "' \"$@\" > \"$t\"\n"
                 "/bin/cat \"$t\" >> '" +
                 log_path + "'\n/bin/rm -f \"$t\"\nexit " + std::to_string(code));
}

void FakePath::remove(const std::string& name) { fs::remove(root_ / "bin" / name); }

std::vector<std::vector<std::string>> FakePath::calls() const {
  std::vector<std::vector<std::string>> out;
  std::string text = read_file(log());
  std::size_t pos = 0;
  auto next = [&]() -> std::string {
    std::size_t end = text.find('\0', pos);
    if (end == std::string::npos) throw std::runtime_error("malformed call log");
    std::string item = text.substr(pos, end - pos);
    pos = end + 1;
    return item;
  };
  while (pos < text.size()) {
    std::size_t count = std::stoul(next());
    std::vector<std::string> call;
    for (std::size_t i = 0; i < count; ++i) call.push_back(next());
    out.push_back(std::move(call));
  }
  return out;
}

std::vector<std::vector<std::string>> FakePath::wait_calls(std::size_t n) const {
  for (int i = 0; i < 1000; ++i) {
    auto c = calls();
    if (c.size() >= n) return c;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return calls();
}

}  // namespace testing_support
