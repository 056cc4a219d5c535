/*
 * Pins down how marker text becomes a signed 64-bit number, first from plain strings and then from
 * a file in a temporary folder. Zero is the answer both for a stored 0 and for whatever cannot be
 * read or parsed, so a caller cannot tell the two apart. The last test holds the clock helper
 * between two readings of the system clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "shared-signin/src/signed_out_marker.h"
#include "test_env.h"

namespace tilvo::signin {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

TEST(SignedOutMarker, ParsesTheMarkerText) {
  struct Case {
    std::string text;
    std::int64_t value;
  };
  // Both 64-bit limits parse, and one step past either gives 0 instead of wrapping or clamping.
  // The "\xff" literal is split because a hex escape would swallow the digits after it, and the
  // NUL case passes its length because the literal alone would end at "12".
  const Case cases[] = {
      {"1767139200123", 1767139200123},
      {" 42 \n", 42},
      {"\u200942\u3000", 42},  // Unicode white space trims as well
      {"+5", 5},
      {"-5", -5},
      {"0", 0},
      {"007", 7},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", 0},  // one above the largest
      {"-9223372036854775809", 0},
      {"+", 0},
      {"-", 0},
      {"", 0},
      {"   ", 0},
      {"12a", 0},
      {"1.5", 0},
      {"1 2", 0},
      {"+-1", 0},
      {"\xff"
       "12",
       0},  // not UTF-8
      {std::string("12\0", 3), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_signed_out_at(c.text), c.value) << c.text;
}

TEST(SignedOutMarker, ReadsTheFileAndTreatsEveryFaultAsZero) {
  TempDir tmp;
  const auto dir = tmp.path();
  EXPECT_EQ(read_signed_out_at(program_dir(dir / "missing-dir")), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-dir"));  // the reader creates nothing
  EXPECT_EQ(read_signed_out_at(program_dir(dir)), 0);          // no marker file
  write_file(dir / kSignedOutMarkerName, " 42 \n");
  EXPECT_EQ(read_signed_out_at(program_dir(dir)), 42);
  write_file(dir / kSignedOutMarkerName, "1767139200123");
  EXPECT_EQ(read_signed_out_at(program_dir(dir)), 1767139200123);
  // Read whole, however much white space surrounds the value.
  write_file(dir / kSignedOutMarkerName, std::string(5000, ' ') + "-7" + std::string(5000, '\n'));
  EXPECT_EQ(read_signed_out_at(program_dir(dir)), -7);
  // A lone lead byte of a two-byte UTF-8 sequence, so the file holds invalid text.
  write_file(dir / kSignedOutMarkerName, "\xc3");
  EXPECT_EQ(read_signed_out_at(program_dir(dir)), 0);
  // A directory where the file should be cannot be read.
  std::filesystem::remove(dir / kSignedOutMarkerName);
  std::filesystem::create_directory(dir / kSignedOutMarkerName);
  EXPECT_EQ(read_signed_out_at(program_dir(dir)), 0);
}

TEST(NowUnixMillis, FollowsTheSystemClock) {
  using namespace std::chrono;
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const auto now = now_unix_millis();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Equality is allowed because all three readings can fall in the same millisecond.
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace tilvo::signin
