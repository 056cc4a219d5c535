#include "process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using fw::process::Command;
using fw::process::Stdio;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "proc-test-XXXXXX").string();
  EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
  return tmpl;
}

}  // namespace

TEST(OsErrorText, HasTheDescriptionAndTheNumber) {
  EXPECT_EQ(fw::process::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(fw::process::os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(fw::process::os_error_text(99999), "Unknown error 99999 (os error 99999)");
}

TEST(RunWait, AnswersTheExitCode) {
  auto ok = fw::process::run_wait({"true", {}});
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(*ok, 0);
  auto seven = fw::process::run_wait({"sh", {"-c", "exit 7"}});
  ASSERT_TRUE(seven.has_value());
  EXPECT_EQ(*seven, 7);
}

TEST(RunWait, SignalledChildGivesMinusOne) {
  auto r = fw::process::run_wait({"sh", {"-c", "kill -KILL $$"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, -1);
}

TEST(RunWait, MissingProgramIsAnOsError) {
  auto r = fw::process::run_wait({"no-such-program-anywhere-x9", {}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  auto empty = fw::process::run_wait({"", {}});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "No such file or directory (os error 2)");
}

TEST(RunWait, NonExecutableFileIsRefused) {
  fs::path dir = make_temp_dir();
  fs::path f = dir / "plain";
  std::ofstream(f) << "#!/bin/sh\n";
  ::chmod(f.c_str(), 0644);
  auto r = fw::process::run_wait({f.string(), {}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Permission denied (os error 13)");
  fs::remove_all(dir);
}

// Arguments arrive as separate items, exactly as given; nothing is interpreted by a shell.
TEST(RunOutput, ArgumentsAreNotInterpreted) {
  std::vector<std::string> args = {
      "-c", "printf '%s\\n' \"$@\"", "sh", "a b", "$(id)", "-x", "", ";ls", "*"};
  auto r = fw::process::run_output({"sh", args});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->out, "a b\n$(id)\n-x\n\n;ls\n*\n");
  EXPECT_EQ(r->err, "");
}

TEST(RunOutput, CollectsBothStreamsAndGivesEmptyInput) {
  // Large output on both streams at once must not stall; stdin is empty, so cat ends.
  auto r = fw::process::run_output({"sh",
                                    {"-c",
                                     "head -c 300000 /dev/zero | tr '\\0' a; head -c 200000 "
                                     "/dev/zero | tr '\\0' b >&2; cat; exit 3"}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->status, 3);
  EXPECT_EQ(r->out, std::string(300000, 'a'));
  EXPECT_EQ(r->err, std::string(200000, 'b'));
}

TEST(RunWait, NullStreamsGoNowhere) {
  fs::path dir = make_temp_dir();
  fs::path marker = dir / "m";
  Command c{"sh",
            {"-c", "echo to-out; echo to-err >&2; read x; echo \"[$x]\" > " + marker.string()},
            Stdio::Null,
            Stdio::Null,
            Stdio::Null};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto r = fw::process::run_wait(c);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(out.find("to-out"), std::string::npos);
  EXPECT_EQ(err.find("to-err"), std::string::npos);
  EXPECT_EQ(read_file(marker), "[]\n");
  fs::remove_all(dir);
}

TEST(RunWait, ChildInheritsNoOtherDescriptors) {
  fs::path dir = make_temp_dir();
  int fd = ::open((dir / "held").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 77), 77);  // dup2 leaves close-on-exec off: inherited unless closed
  ::close(fd);
  auto r = fw::process::run_output(
      {"sh", {"-c", "test -e /proc/self/fd/77 && echo open || echo closed"}});
  ::close(77);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, "closed\n");
  fs::remove_all(dir);
}

TEST(SpawnDetached, DoesNotWaitAndLeavesNoZombie) {
  fs::path dir = make_temp_dir();
  fs::path go = dir / "go", out = dir / "out";
  // The child waits (up to 10 s) for a file that is made only after spawn_detached returned;
  // a spawn that waited for its child would see "late".
  std::string script = "echo $$ > " + (dir / "pid").string() + "; i=0; while [ ! -e " +
                       go.string() +
                       " ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done; "
                       "if [ -e " +
                       go.string() + " ]; then echo went; else echo late; fi > " + out.string() +
                       ".tmp; mv " + out.string() + ".tmp " + out.string();
  auto r = fw::process::spawn_detached({"sh", {"-c", script}});
  ASSERT_TRUE(r.has_value()) << r.error();
  std::ofstream(go) << "";
  while (!fs::exists(out)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(out), "went\n");
  pid_t pid = std::stoi(read_file(dir / "pid"));
  // Once the child ends the background reaper collects it: its /proc entry goes away (a
  // zombie would keep it, in state Z).
  fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 1000 && fs::exists(stat); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(fs::exists(stat)) << read_file(stat);
  fs::remove_all(dir);
}

TEST(SpawnDetached, MissingProgramIsAnOsError) {
  auto r = fw::process::spawn_detached({"no-such-program-anywhere-x9", {}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(CurrentExe, IsThisTestBinary) {
  auto exe = fw::process::current_exe();
  ASSERT_TRUE(exe.has_value()) << exe.error();
  EXPECT_TRUE(fs::path(*exe).is_absolute());
  EXPECT_EQ(fs::path(*exe).filename(), "process_test");
  EXPECT_TRUE(fs::equivalent(*exe, "/proc/self/exe"));
}
