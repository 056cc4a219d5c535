/*
 * Drives the whole update path, from begin_download through append_chunk to start_installer,
 * against files in a temporary folder. The fixture holds one slot and one folder for each test, so
 * the calls within a test share state and depend on their order: beginning fills the slot, chunks
 * move its counter, and installing compares that counter with the file on disk. The begin and
 * chunk helpers report an unexpected failure and carry on, while tests of refusals call the
 * functions directly and look at the error text. Launched programs are caught by recorders on a
 * FakePath, and derived fixtures repeat the path for folder modes, unusable folders and installer
 * kinds.
 */
#include "main/commands/update/update_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_programs.h"
#include "reference_base64.h"
#include "support/another_user.h"

namespace {

namespace fs = std::filesystem;
using namespace tilvo::update;
using testing_support::FakePath;
using testing_support::read_file;
using tilvo::DownloadSlot;
using tilvo::UpdateProgress;

std::string b64(std::string_view raw) { return testing_support::encode_base64(raw); }

// lstat reports a link's own mode instead of its target's. The 07777 mask keeps the sticky, setuid
// and setgid bits, so 01777 is not mistaken for 0777.
mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A fresh temporary folder standing in for the system's, with an empty slot.
class UpdateDownload : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing X characters in place, so it needs this writable string, and
    // the path may be copied to temp_ only after the call.
    std::string tmpl = (fs::temp_directory_path() / "update-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    temp_ = tmpl;
  }
  void TearDown() override {
    // With an error_code the removal reports failure without throwing, so a leftover file cannot
    // abort the test run from here.
    std::error_code ec;
    fs::remove_all(temp_, ec);
  }
  fs::path folder() const { return temp_ / "tilvo-update"; }

  // A function that returns a value cannot use ASSERT, so a failure is recorded and an empty path
  // comes back. Tests that expect a refusal must call begin_download themselves.
  fs::path begin(std::string_view name, std::optional<std::uint64_t> total = std::nullopt) {
    auto p = begin_download(slot_, name, total, temp_);
    EXPECT_TRUE(p.has_value()) << p.error();
    return p.value_or(fs::path());
  }
  // Takes text that is already base64, not raw bytes, which lets a test pass altered encodings as
  // well.
  UpdateProgress chunk(std::string_view data) {
    auto r = append_chunk(slot_, data);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r.value_or(UpdateProgress{});
  }

  fs::path temp_;
  DownloadSlot slot_;
};

TEST_F(UpdateDownload, BeginMakesAPrivateFolderAndAnEmptyFile) {
  mode_t old = ::umask(0);  // even a permissive umask leaves the folder private
  // The umask belongs to the whole process, so it is put back straight after this one call, before
  // any assertion.
  fs::path p = begin("Tilvo-Setup.AppImage", 12);
  ::umask(old);
  EXPECT_EQ(p, folder() / "Tilvo-Setup.AppImage");
  EXPECT_EQ(mode_of(folder()), 0700);
  EXPECT_TRUE(fs::is_regular_file(p));
  EXPECT_EQ(fs::file_size(p), 0u);
  EXPECT_EQ(slot_.state.path, p);
  EXPECT_EQ(slot_.state.total, 12u);
  EXPECT_EQ(slot_.state.received, 0u);
}

TEST_F(UpdateDownload, BeginMakesMissingParents) {
  fs::path nested = temp_ / "a" / "b";
  auto p = begin_download(slot_, "x.deb", std::nullopt, nested);
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(*p, nested / "tilvo-update" / "x.deb");
  // An unannounced total is kept as 0, which the progress report later turns into a percentage of
  // -1.
  EXPECT_EQ(slot_.state.total, 0u);
}

TEST_F(UpdateDownload, RefusedNamesTouchNothing) {
  // The first name has nothing left once its dots are stripped. The second is made of allowed
  // characters but has an ending that is not accepted. Both are refused before the folder is made
  // or the slot is filled.
  for (auto [name, error] : {std::pair{"....", "bad installer name"},
                             std::pair{"setup.zip", "unsupported installer kind"}}) {
    auto r = begin_download(slot_, name, 5, temp_);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), error);
  }
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_FALSE(slot_.state.path.has_value());
}

TEST_F(UpdateDownload, SecondBeginTruncatesAndRestarts) {
  fs::path p = begin("t.deb");
  chunk(b64("first download"));
  // The counter holds decoded bytes: the 14 bytes of this text travel as 20 base64 characters.
  EXPECT_EQ(slot_.state.received, 14u);
  fs::path other = begin("u.deb");
  chunk(b64("other"));
  // The slot had moved on to u.deb, yet the same name gives the same path again. The 14 old bytes
  // must be cut off, or the new download would be appended to them.
  EXPECT_EQ(begin("t.deb", 3), p);
  EXPECT_EQ(fs::file_size(p), 0u);
  EXPECT_EQ(slot_.state.received, 0u);
  EXPECT_EQ(slot_.state.total, 3u);
  EXPECT_EQ(read_file(other), "other");  // earlier files stay where they are
}

TEST_F(UpdateDownload, ChunksAppendAndReportProgress) {
  fs::path p = begin("t.exe", 200);
  auto first = chunk(b64("x"));
  EXPECT_EQ(first.received, 1u);
  EXPECT_EQ(first.total, 200u);
  // 1 of 200 bytes is 0.5 percent, and halves round up.
  EXPECT_EQ(first.percent, 1);
  auto empty = chunk("");
  EXPECT_EQ(empty.received, 1u);
  EXPECT_EQ(empty.percent, 1);
  // 1 + 299 = 300 bytes against an announced 200 would be 150 percent. The percentage stops at 100
  // while the byte count goes on, and the surplus is accepted here; it is start_installer that
  // answers a wrong size.
  auto more = chunk(b64(std::string(299, 'y')));
  EXPECT_EQ(more.received, 300u);
  EXPECT_EQ(more.percent, 100);
  EXPECT_EQ(read_file(p), "x" + std::string(299, 'y'));
}

TEST_F(UpdateDownload, UnknownTotalGivesMinusOne) {
  begin("t.exe");
  EXPECT_EQ(chunk(b64("abc")).percent, -1);
}

TEST_F(UpdateDownload, BadChunkWritesNothing) {
  fs::path p = begin("t.exe");
  chunk(b64("ok"));
  // The first four symbols are a valid group for "ABC", but '-' and '_' are outside the accepted
  // alphabet. Decoding the whole chunk before writing keeps those three bytes out of the file.
  auto r = append_chunk(slot_, "QUJD-_");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "bad base64");
  EXPECT_EQ(read_file(p), "ok");
  EXPECT_EQ(slot_.state.received, 2u);
}

TEST_F(UpdateDownload, ChunkAndInstallNeedADownload) {
  auto c = append_chunk(slot_, b64("x"));
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), "no download in progress");
  auto bad = append_chunk(slot_, "!");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "bad base64");  // the data is decoded before the slot is looked at
  auto i = start_installer(slot_);
  ASSERT_FALSE(i.has_value());
  EXPECT_EQ(i.error(), "no download in progress");
}

TEST_F(UpdateDownload, DeletedFileIsNotRecreated) {
  fs::path p = begin("t.exe");
  chunk(b64("abc"));
  fs::remove(p);
  // The chunk is written by opening the path again without permission to create it, so a removed
  // file gives an error instead of a new file that lacks its first three bytes. The counter moves
  // only after a successful write and stays at 3.
  auto r = append_chunk(slot_, b64("def"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(slot_.state.received, 3u);
}

TEST_F(UpdateDownload, PlantedLinksAreNotFollowed) {
  fs::create_directory(folder());
  // The folder has to pass the ownership and mode checks, so that the link in place of the file is
  // what gets refused.
  fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);
  fs::path target = temp_ / "victim";
  std::ofstream(target) << "precious";
  fs::create_symlink(target, folder() / "t.exe");
  auto r = begin_download(slot_, "t.exe", std::nullopt, temp_);
  ASSERT_FALSE(r.has_value());
  // This is the Linux text for ELOOP, which open gives for a final symbolic link when told not to
  // follow it.
  EXPECT_EQ(r.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(target), "precious");

  // A link swapped in after begin is not written through either.
  fs::path p = begin("u.exe");
  fs::remove(p);
  fs::create_symlink(target, p);
  auto c = append_chunk(slot_, b64("junk"));
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(read_file(target), "precious");
}

// One way to prepare an unusable update folder. The error is the message without the folder's
// path, which the test appends in brackets because it differs on each run.
struct FolderCase {
  std::string name;
  std::function<void(const fs::path& folder, const fs::path& temp)> make;
  std::string error;
};
// Without this overload googletest would print the raw bytes of the struct in failure messages.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class UnsafeFolder : public UpdateDownload, public testing::WithParamInterface<FolderCase> {};

TEST_P(UnsafeFolder, IsRefused) {
  GetParam().make(folder(), temp_);
  // An ASSERT or a skip inside make leaves just that helper, so the test has to look for both
  // before it goes on.
  if (IsSkipped() || HasFatalFailure()) return;
  const mode_t before = mode_of(folder());
  auto r = begin_download(slot_, "t.exe", std::nullopt, temp_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), GetParam().error + " (" + folder().string() + ")");
  EXPECT_FALSE(slot_.state.path.has_value());
  EXPECT_FALSE(fs::exists(folder() / "t.exe"));
  EXPECT_EQ(mode_of(folder()), before);  // not ours: not tightened either
}

// The mode given to mkdir is narrowed by the umask, while chmod sets it exactly; 0777 would
// otherwise often become 0755. It returns void because ASSERT requires that.
void make_dir(const fs::path& f, mode_t mode) {
  ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(f.c_str(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnsafeFolder,
    testing::Values(FolderCase{"SymbolicLink",
                               [](auto& f, auto& t) {
                                 // The link's target is our own private folder, so nothing but the
                                 // link itself can be the reason for the refusal.
                                 make_dir(t / "elsewhere", 0700);
                                 fs::create_directory_symlink(t / "elsewhere", f);
                               },
                               "the update folder is a symbolic link; refusing to use it"},
                    FolderCase{"OtherUser",
                               [](auto& f, auto&) {
                                 // Another user's folder, open to everyone, as a neighbour would
                                 // plant it; only the superuser can make one.
                                 make_dir(f, 0777);
                                 tilvo::test::give_to_another_user(f);
                               },
                               "the update folder belongs to another user; refusing to use it"}),
    [](const auto& info) { return info.param.name; });

// A folder of ours that an older program left open to others is closed, and the update goes on
// in it to its end.
class OwnOpenFolder : public UpdateDownload, public testing::WithParamInterface<mode_t> {};

TEST_P(OwnOpenFolder, IsTightenedAndTheUpdateCompletes) {
  make_dir(folder(), GetParam());
  FakePath path;
  path.add_recorder("xdg-open");
  fs::path p = begin("tilvo.deb", 2);
  // The folder is closed by begin_download, before the first byte is written into it.
  EXPECT_EQ(mode_of(folder()), 0700);
  chunk(b64("ok"));
  auto r = start_installer(slot_);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, p);
  // The launched program may record its call after start_installer has returned, hence the wait.
  EXPECT_EQ(path.wait_calls(1), (std::vector<std::vector<std::string>>{{"xdg-open", p.string()}}));
  EXPECT_EQ(mode_of(folder()), 0700);
}

// 01777 shows that the sticky bit is cleared as well, since the test expects exactly 0700.
INSTANTIATE_TEST_SUITE_P(Table, OwnOpenFolder, testing::Values(0755, 0777, 0740, 01777),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the mode
                           // is printed in octal: 0755 becomes "Mode0755".
                           char name[16];
                           std::snprintf(name, sizeof name, "Mode%04o",
                                         static_cast<unsigned>(info.param));
                           return std::string(name);
                         });

TEST_F(UpdateDownload, FolderThatIsAFileGivesTheOsError) {
  std::ofstream(folder()) << "";
  auto r = begin_download(slot_, "t.exe", std::nullopt, temp_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

TEST_F(UpdateDownload, InstallChecksTheDownload) {
  // One state of the slot and its file at the moment of installing. An empty data or extra leaves
  // out that step, and a total of nullopt means that no size was announced.
  struct Case {
    const char* name;
    std::optional<std::uint64_t> total;
    std::string data;   // appended through chunks
    std::string extra;  // appended behind the slot's back
    bool remove;
    std::string error;
  };
  // The cases reuse one slot and one file name; each begin truncates the file, so nothing carries
  // over. Having received nothing, or a file on disk that differs from the counter, is "incomplete
  // download". A counter that differs from the announced total is "size mismatch", as with 4 bytes
  // against 3. The first row has both faults, 0 bytes against 3, and shows that the incomplete
  // check wins.
  for (const Case& c :
       {Case{"no chunk", 3, "", "", false, "incomplete download"},
        Case{"nothing announced, no chunk", std::nullopt, "", "", false, "incomplete download"},
        Case{"more than announced", 3, "abcd", "", false, "size mismatch"},
        Case{"less than announced", 5, "abcd", "", false, "size mismatch"},
        Case{"grown behind the slot", std::nullopt, "ab", "c", false, "incomplete download"},
        Case{"file gone", 2, "ab", "", true, "incomplete download"}}) {
    SCOPED_TRACE(c.name);
    FakePath path;
    path.add_recorder("cmd");
    fs::path p = begin("t.exe", c.total);
    if (!c.data.empty()) chunk(b64(c.data));
    if (!c.extra.empty()) std::ofstream(p, std::ios::app) << c.extra;
    if (c.remove) fs::remove(p);
    auto r = start_installer(slot_);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(path.calls().empty());  // nothing started
    EXPECT_EQ(slot_.state.path, p);     // and the slot left as it was
  }
}

// The expected command line is put together as program, args_before_path, the downloaded file's
// path, then args_after_path.
struct KindCase {
  std::string name;
  std::string file;
  std::string program;
  std::vector<std::string> args_before_path;
  std::vector<std::string> args_after_path;
};

class InstallerKinds : public UpdateDownload, public testing::WithParamInterface<KindCase> {};

TEST_P(InstallerKinds, StartTheRightProgram) {
  const auto& c = GetParam();
  FakePath path;
  // Both programs are recorded in every case, so a wrong choice shows up as a wrong call.
  path.add_recorder("cmd");
  path.add_recorder("xdg-open");
  fs::path p = begin(c.file, 4);
  // Four bytes match the announced 4. The same bytes serve for every kind, so the program is
  // chosen by the name and not by the content.
  chunk(b64("MZ.."));
  auto r = start_installer(slot_);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, p);
  std::vector<std::string> expected{c.program};
  expected.insert(expected.end(), c.args_before_path.begin(), c.args_before_path.end());
  expected.push_back(p.string());
  expected.insert(expected.end(), c.args_after_path.begin(), c.args_after_path.end());
  auto calls = path.wait_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], expected);
  EXPECT_EQ(slot_.state.received, 4u);  // install leaves the slot as it is
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerKinds,
    testing::Values(
        KindCase{"Exe", "Setup.EXE", "cmd", {"/C", "start", ""}, {"/S", "/UPDATE", "/R"}},
        KindCase{"Msi", "setup.msi", "cmd", {"/C", "start", ""}, {"/S", "/UPDATE", "/R"}},
        KindCase{"Deb", "tilvo_1.0_amd64.deb", "xdg-open", {}, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(UpdateDownload, AppImageIsMadeExecutableAndRunsItself) {
  FakePath path(true);
  fs::path marker = temp_ / "installer-ran";
  std::string script = "#!/bin/sh\necho \"ran with $# arguments\" > '" + marker.string() + "'\n";
  // The announced total counts the script's bytes, not its base64 characters. The first chunk's 10
  // bytes encode with padding at the end, so the chunks have to be decoded one by one and cannot
  // be joined as text first.
  fs::path p = begin("Tilvo.AppImage", script.size());
  // Two chunks, the second with line breaks inside its base64.
  chunk(b64(script.substr(0, 10)));
  std::string rest = b64(script.substr(10));
  rest.insert(4, "\r\n");
  chunk(rest);
  // begin_download leaves the file without the execute bit; start_installer adds it just before
  // running the file.
  EXPECT_EQ(mode_of(p) & S_IXUSR, 0u);
  auto r = start_installer(slot_);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_NE(mode_of(p) & S_IXUSR, 0u);
  EXPECT_EQ(mode_of(p) & (S_IXGRP | S_IXOTH), 0u);  // executable by its owner only
  // The script runs on its own after start_installer returns, so its marker is polled for up to
  // 1000 × 10 ms, about ten seconds.
  for (int i = 0; i < 1000 && !fs::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(read_file(marker), "ran with 0 arguments\n");
}

TEST_F(UpdateDownload, StartFailureIsReported) {
  FakePath path;  // no xdg-open anywhere
  begin("t.deb");
  // No total was announced, so having bytes that match the file on disk is enough to pass the size
  // checks, and the error comes from the launch itself.
  chunk(b64("!<arch>"));
  auto r = start_installer(slot_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Failed to start installer: No such file or directory (os error 2)");
  EXPECT_TRUE(slot_.state.path.has_value());
}

}  // namespace
