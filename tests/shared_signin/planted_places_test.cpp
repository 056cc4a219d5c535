// The sign-in directory may sit where another user of the machine reaches it: its fallback place
// is the shared temporary folder and its name is known in advance. Each case plants what such a
// neighbour would, or what a broken lock leaves behind, and shows what the lock, the marker
// reader and the marker writer make of it. None of them ever changes the user's own file that a
// planted link points at. The stored record is read by the maker's other programs too: one that
// only some of them would load is not loaded here either.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "shared-signin/src/device_lock.h"
#include "shared-signin/src/shared_record.h"
#include "shared-signin/src/signed_out_marker.h"
#include "support/another_user.h"
#include "test_env.h"

namespace tilvo::signin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kCallersTimeout = 3s;  // what every caller passes
constexpr char kVictimText[] = "12345";  // would read as a marker, were the link followed
constexpr char kPlantedMarker[] = "9000000000000";

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct stat lstat_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::string io_text(const std::expected<DeviceLock, LockError>& lock) {
  if (lock) return "(taken)";
  if (lock.error().timed_out()) return "(timed out)";
  return std::get<LockError::Io>(lock.error().kind).message;
}

struct Place {
  fs::path root;
  fs::path dir;     // the sign-in directory, at the program's own place
  fs::path victim;  // a file of the user's own, outside it
  SigninDir signin() const { return program_dir(dir); }
  fs::path marker() const { return dir / kSignedOutMarkerName; }
  fs::path lock() const { return dir / "device.lock"; }
};

void make_dir(const fs::path& path, mode_t mode) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The refused directory: no lock (at once, not after the timeout), the marker reads 0, the
// writer fails with the same text, and nothing in it changes.
void expect_refused(const Place& p, const std::string& reason) {
  const std::string text =
      "the sign-in directory " + reason + "; refusing to use it (" + p.dir.string() + ")";
  EXPECT_EQ(io_text(acquire_device_lock(p.signin(), kCallersTimeout)), text);
  EXPECT_EQ(read_signed_out_at(p.signin()), 0);
  auto raised = raise_signed_out_at(p.signin());
  ASSERT_FALSE(raised.has_value());
  EXPECT_EQ(raised.error(), text);
}

// A marker that is not a regular file: the lock is taken, the marker reads 0, and the writer
// fails with the system's text, leaving the thing in the marker's place as it was.
void expect_unusable_marker(const Place& p, const std::string& os_text, mode_t type) {
  {
    auto lock = acquire_device_lock(p.signin(), 0ms);
    ASSERT_TRUE(lock.has_value()) << io_text(lock);
  }
  EXPECT_EQ(read_signed_out_at(p.signin()), 0);
  auto raised = raise_signed_out_at(p.signin());
  ASSERT_FALSE(raised.has_value());
  EXPECT_EQ(raised.error(), os_text + " (" + p.marker().string() + ")");
  EXPECT_EQ(lstat_of(p.marker()).st_mode & S_IFMT, type);
}

struct Case {
  std::string name;
  std::function<void(const Place&)> plant;
  std::function<void(const Place&)> check;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"DirectoryOfAnotherUser",
     [](const Place& p) {
       // Made ahead of time, open to everyone, with a lock dated in the future and a raised
       // marker: everything a neighbour needs to keep every sign-in busy or sign the user out.
       make_dir(p.dir, 0777);
       write_file(p.lock(), "4242");
       set_age(p.lock(), -3600s);
       write_file(p.marker(), kPlantedMarker);
       test::give_to_another_user(p.dir);
     },
     [](const Place& p) {
       expect_refused(p, "belongs to another user");
       const auto st = lstat_of(p.dir);
       EXPECT_EQ(st.st_uid, test::kNobody);
       EXPECT_EQ(st.st_mode & 07777, 0777u);  // not ours: not tightened either
       EXPECT_EQ(read_all(p.marker()), kPlantedMarker);
       EXPECT_EQ(read_all(p.lock()), "4242");
     }},
    {"DirectoryThatIsALink",
     [](const Place& p) {
       make_dir(p.root / "elsewhere", 0700);
       write_file(p.root / "elsewhere" / kSignedOutMarkerName, "42");
       fs::create_directory_symlink(p.root / "elsewhere", p.dir);
     },
     [](const Place& p) {
       expect_refused(p, "is a symbolic link");
       EXPECT_TRUE(fs::is_symlink(p.dir));
       EXPECT_EQ(read_all(p.root / "elsewhere" / kSignedOutMarkerName), "42");
       EXPECT_FALSE(fs::exists(p.root / "elsewhere" / "device.lock"));
     }},
    {"OwnDirectoryOpenToEveryone",
     [](const Place& p) {
       make_dir(p.dir, 0777);  // as an older build left it
       write_file(p.marker(), "42");
     },
     [](const Place& p) {
       // Anyone may have written the marker: the reader neither trusts it nor mends the folder.
       EXPECT_EQ(read_signed_out_at(p.signin()), 0);
       EXPECT_EQ(lstat_of(p.dir).st_mode & 07777, 0777u);
       // The lock closes it, and from then on it is used.
       auto lock = acquire_device_lock(p.signin(), 0ms);
       ASSERT_TRUE(lock.has_value()) << io_text(lock);
       EXPECT_EQ(lstat_of(p.dir).st_mode & 07777, 0700u);
       EXPECT_EQ(read_signed_out_at(p.signin()), 42);
       const std::int64_t before = now_unix_millis();
       auto raised = raise_signed_out_at(p.signin());
       ASSERT_TRUE(raised.has_value()) << raised.error();
       EXPECT_GE(*raised, before);
       EXPECT_EQ(read_signed_out_at(p.signin()), *raised);
     }},
    {"MarkerThatIsALink",
     [](const Place& p) {
       make_dir(p.dir, 0700);
       fs::create_symlink(p.victim, p.marker());
     },
     [](const Place& p) {
       expect_unusable_marker(p, "Too many levels of symbolic links", S_IFLNK);
     }},
    {"MarkerThatIsANamedPipe",
     [](const Place& p) {
       make_dir(p.dir, 0700);
       ASSERT_EQ(::mkfifo(p.marker().c_str(), 0600), 0);
     },
     [](const Place& p) {
       // Opening a pipe without a writer would wait for good: a hang ends the test process.
       ::alarm(20);
       expect_unusable_marker(p, "No such device or address", S_IFIFO);
       ::alarm(0);
     }},
    {"MarkerThatIsADirectory",
     [](const Place& p) {
       make_dir(p.dir, 0700);
       make_dir(p.marker(), 0700);
     },
     [](const Place& p) { expect_unusable_marker(p, "Is a directory", S_IFDIR); }},
    {"LockFileReplacedUnderItsHolder", [](const Place& p) { make_dir(p.dir, 0700); },
     [](const Place& p) {
       // The holder's lock was broken as stale (a suspend, a clock jump) and the next taker
       // made its own file in its place.
       auto first = acquire_device_lock(p.signin(), 0ms);
       ASSERT_TRUE(first.has_value()) << io_text(first);
       ASSERT_TRUE(fs::remove(p.lock()));
       auto next = acquire_device_lock(p.signin(), 0ms);
       ASSERT_TRUE(next.has_value()) << io_text(next);
       const ino_t next_inode = lstat_of(p.lock()).st_ino;
       first->release();
       ASSERT_TRUE(fs::exists(p.lock()));
       EXPECT_EQ(lstat_of(p.lock()).st_ino, next_inode);
       EXPECT_EQ(io_text(acquire_device_lock(p.signin(), 0ms)), "(timed out)");  // still held
       next->release();
       EXPECT_FALSE(fs::exists(p.lock()));  // its own file goes with it
     }},
    {"RecordWithAByteOrderMark", [](const Place&) {},
     [](const Place&) {
       const std::string record =
           R"({"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcdef","updated_at":5})";
       ASSERT_TRUE(parse_shared_record(record).has_value());  // the same text without the mark
       EXPECT_EQ(parse_shared_record("\xEF\xBB\xBF" + record), std::nullopt);
       EXPECT_EQ(parse_shared_record("\xEF\xBB\xBF \r\n" + record), std::nullopt);
     }},
};

class PlantedPlace : public testing::TestWithParam<Case> {};

TEST_P(PlantedPlace, IsNeverTrustedAndTheUsersFileStaysAsItWas) {
  TempDir tmp;
  const Place place{tmp.path(), tmp.path() / "tilvo-signin-0badf00d", tmp.path() / "victim"};
  write_file(place.victim, kVictimText);
  GetParam().plant(place);
  if (IsSkipped() || HasFatalFailure()) return;
  GetParam().check(place);
  EXPECT_EQ(read_all(place.victim), kVictimText);
  EXPECT_EQ(lstat_of(place.victim).st_nlink, 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedPlace, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tilvo::signin
