/*
 * Checks the updater's rules that turn plain values into plain values: the file name kept from a
 * supplied one, the rounded percentage, the progress JSON, the command that starts an installer
 * and the text form of a path. Most of it is tables, where each row becomes a named or numbered
 * test run through one shared body. The rows share no state, so they can be added or reordered
 * freely.
 */
#include "main/commands/update/update_rules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace tilvo::update;

struct NameCase {
  std::string name;
  std::string filename;
  std::string expected;  // the kept name, or the error text
  bool ok;
};

class InstallerName : public testing::TestWithParam<NameCase> {};

TEST_P(InstallerName, FollowsTheNameRule) {
  const auto& c = GetParam();
  auto r = installer_name(c.filename);
  if (c.ok) {
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, c.expected);
  } else {
    ASSERT_FALSE(r.has_value()) << *r;
    EXPECT_EQ(r.error(), c.expected);
  }
}

// With the four characters of ".exe" this makes 128, the longest name that is kept; one more
// letter gives 129 and a refusal.
const std::string kA124(124, 'a');

// The rows together fix the order of the steps: keep what follows the last slash or backslash,
// drop characters outside the allowed set, strip dots from both ends, then check length and kind.
// That is why 200 spaces do not count towards the limit. It is also why a name whose letters are
// all dropped before ".exe" shrinks to "exe", which no longer has an ending and counts as an
// unsupported kind.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallerName,
    testing::Values(NameCase{"WindowsPath", "C:\\Users\\Ali Reza\\Downloads\\Tilvo Setup 1.2.EXE",
                             "TilvoSetup1.2.EXE", true},
                    NameCase{"MixedSeparators", "a/b\\c/../tilvo_1-2.msi", "tilvo_1-2.msi", true},
                    NameCase{"ParentPieces", "../../etc/cron.d/x.deb", "x.deb", true},
                    NameCase{"DotsAtBothEnds", "..tilvo.AppImage...", "tilvo.AppImage", true},
                    NameCase{"NonAsciiDropped", "t\xC3\xAElvo\xE2\x80\x8B.exe", "tlvo.exe", true},
                    NameCase{"Kept128", "." + kA124 + ".exe" + ".", kA124 + ".exe", true},
                    NameCase{"Kept129", "a" + kA124 + ".exe", "bad installer name", false},
                    NameCase{"DroppedCharsDoNotCount", std::string(200, ' ') + kA124 + ".exe",
                             kA124 + ".exe", true},
                    NameCase{"OnlyDots", "....", "bad installer name", false},
                    NameCase{"Empty", "", "bad installer name", false},
                    NameCase{"TrailingSlash", "installers/tilvo.exe/", "bad installer name", false},
                    NameCase{"TrailingBackslash", "C:\\tilvo.exe\\", "bad installer name", false},
                    NameCase{"OnlyNonAscii", "\xD8\xAA\xDB\x8C", "bad installer name", false},
                    NameCase{"Archive", "tilvo-setup.zip", "unsupported installer kind", false},
                    NameCase{"KindInsideName", "tilvo.exe.tar.gz", "unsupported installer kind",
                             false},
                    NameCase{"PersianNameOnlySuffixLeft", "\xD8\xAA\xDB\x8C.exe",
                             "unsupported installer kind", false},
                    NameCase{"BareKind", ".deb", "unsupported installer kind", false},
                    NameCase{"KindLettersOnly", "msi", "unsupported installer kind", false}),
    [](const auto& info) { return info.param.name; });

// A total of 0 stands for an unknown size and is expected to give -1, whatever was received.
struct PercentCase {
  std::uint64_t received, total;
  std::int32_t expected;
};

class UpdatePercent : public testing::TestWithParam<PercentCase> {};

TEST_P(UpdatePercent, RoundsHalfUpAndCaps) {
  EXPECT_EQ(update_percent(GetParam().received, GetParam().total), GetParam().expected);
}

constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

// 2 of 3 is 66.7 and becomes 67, while 1 of 3 stays at 33. The rows with kMax guard the
// arithmetic: multiplying such a count by 100 in 64 bits would wrap around and give a wrong
// percentage instead of 100.
INSTANTIATE_TEST_SUITE_P(Table, UpdatePercent,
                         testing::Values(PercentCase{1, 200, 1}, PercentCase{2, 3, 67},
                                         PercentCase{1, 3, 33}, PercentCase{0, 10, 0},
                                         PercentCase{10, 10, 100}, PercentCase{300, 200, 100},
                                         PercentCase{kMax, 1, 100}, PercentCase{5, 0, -1},
                                         PercentCase{0, 0, -1}, PercentCase{1, kMax, 0}));

TEST(ProgressJson, IsCompactInKeyOrder) {
  EXPECT_EQ(progress_json({5, 0, -1}), R"({"received":5,"total":0,"percent":-1})");
  // The largest 64-bit count must appear with all its digits; going through a double would round
  // it.
  EXPECT_EQ(progress_json({kMax, kMax, 100}),
            R"({"received":18446744073709551615,"total":18446744073709551615,"percent":100})");
}

struct StartCase {
  std::string path;
  std::string program;
  std::vector<std::string> args;
};

class InstallerStartRule : public testing::TestWithParam<StartCase> {};

TEST_P(InstallerStartRule, ChoosesByTheWholePath) {
  auto s = installer_start(GetParam().path);
  EXPECT_EQ(s.program, GetParam().program);
  EXPECT_EQ(s.args, GetParam().args);
}

// The ending is compared without regard to case. The last two rows hold a byte that is not valid
// UTF-8 in a parent folder, and that alone sends an .exe or .appimage to xdg-open, although the
// file name itself is fine.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallerStartRule,
    testing::Values(
        StartCase{"/tmp/tilvo-update/Setup.EXE",
                  "cmd",
                  {"/C", "start", "", "/tmp/tilvo-update/Setup.EXE", "/S", "/UPDATE", "/R"}},
        StartCase{"/tmp/tilvo-update/a.msi",
                  "cmd",
                  {"/C", "start", "", "/tmp/tilvo-update/a.msi", "/S", "/UPDATE", "/R"}},
        StartCase{"/tmp/tilvo-update/T.AppImage", "/tmp/tilvo-update/T.AppImage", {}},
        StartCase{"/tmp/tilvo-update/t.deb", "xdg-open", {"/tmp/tilvo-update/t.deb"}},
        StartCase{"/tmp/\xff/tilvo-update/t.exe", "xdg-open", {"/tmp/\xff/tilvo-update/t.exe"}},
        StartCase{"/tmp/\xff/tilvo-update/t.appimage",
                  "xdg-open",
                  {"/tmp/\xff/tilvo-update/t.appimage"}}));

TEST(PathText, ReplacesMalformedSequences) {
  // Each of the two stray bytes becomes its own U+FFFD, while the valid two-byte letter stays. The
  // literals are split because a following "a" would be read as another digit of the hex escape.
  EXPECT_EQ(path_text("/tmp/\xff\xfe"
                      "a/\xD8\xAA.exe"),
            "/tmp/\xEF\xBF\xBD\xEF\xBF\xBD"
            "a/\xD8\xAA.exe");
  // A two-byte sequence cut off by the end of the text gives one replacement character.
  EXPECT_EQ(path_text("/tmp/\xC3"), "/tmp/\xEF\xBF\xBD");
  EXPECT_EQ(path_text("/tmp/plain"), "/tmp/plain");
}

}  // namespace
