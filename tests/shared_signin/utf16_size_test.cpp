#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared-signin/src/credential_store.h"

namespace tilvo::signin {
namespace {

TEST(Utf16Size, CountsTwoBytesPerUnit) {
  struct Case {
    std::string text;
    std::optional<std::size_t> bytes;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 6},
      {"\xc3\xa9", 2},          // one unit from two UTF-8 bytes
      {"\xe2\x82\xac", 2},      // one unit from three
      {"\xf0\x9f\x98\x80", 4},  // a surrogate pair from four
      {std::string(1280, 'x'), 2560},
      {"\xff", std::nullopt},
      {"\xed\xa0\x80", std::nullopt},  // a lone surrogate is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_size(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace tilvo::signin
