#include "main/commands/update/base64_chunk.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reference_base64.h"

namespace {

using tilvo::update::decode_base64_chunk;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

struct DecodeCase {
  std::string name;
  std::string data;
  std::string expected;
};

class Base64Chunk : public testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Chunk, Decodes) {
  auto r = decode_base64_chunk(GetParam().data);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, bytes(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Base64Chunk,
    testing::Values(
        DecodeCase{"Padded", "aGVsbG8=", "hello"}, DecodeCase{"Unpadded", "aGVsbG8", "hello"},
        DecodeCase{"DoublePadded", "aGk=", "hi"}, DecodeCase{"DoublePaddedWithout", "aGk", "hi"},
        DecodeCase{"WholeGroups", "QUJDREVG", "ABCDEF"},
        DecodeCase{"LineBreaks", "aGVs\r\nbG8=\n", "hello"},
        DecodeCase{"BlanksEverywhere", " a\tG V\ns b\rG 8 ", "hello"},
        DecodeCase{"AnythingAfterEquals", "aGVsbG8=!!*-_\xff\x80 ZZZZ", "hello"},
        DecodeCase{"EqualsMidGroup", "aGVsb=G8", "hel"},
        DecodeCase{"LoneLastSymbol", "QUJDR", "ABC"}, DecodeCase{"LoneSymbolOnly", "Q", ""},
        DecodeCase{"Empty", "", ""}, DecodeCase{"OnlyBlanks", " \n\t\r", ""},
        DecodeCase{"OnlyEquals", "=", ""}, DecodeCase{"PlusAndSlash", "+/+/", "\xfb\xff\xbf"},
        DecodeCase{"AllZeroBits", "AAAA", std::string(3, '\0')}),
    [](const auto& info) { return info.param.name; });

class Base64Refused : public testing::TestWithParam<std::string> {};

TEST_P(Base64Refused, IsBadBase64) {
  auto r = decode_base64_chunk(GetParam());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "bad base64");
}

INSTANTIATE_TEST_SUITE_P(Table, Base64Refused,
                         testing::Values("aGVsbG8-", "aGVs_bG8", "-_-_", "aGVs\xC3\xA9",
                                         std::string("aGVs\0bG8", 8), "aGVs\vbG8", "aGVs\fbG8",
                                         "aG.s", "QUJD!", "\x80"));

// Standard base64 written by an independent encoder decodes back to its bytes for every
// length, with line breaks as mail and PEM writers put them, with and without padding.
TEST(Base64Chunk, RoundTripsEncoderOutput) {
  std::mt19937 rng(7);
  for (std::size_t len = 0; len < 300; ++len) {
    std::vector<std::uint8_t> raw(len);
    for (auto& b : raw) b = static_cast<std::uint8_t>(rng());
    std::string enc = testing_support::encode_base64(raw.data(), raw.size());
    std::string wrapped;
    for (std::size_t i = 0; i < enc.size(); ++i) {
      if (i > 0 && i % 76 == 0) wrapped += "\r\n";
      wrapped += enc[i];
    }
    std::string unpadded = enc.substr(0, enc.find('='));
    for (const std::string& form : {enc, wrapped, unpadded}) {
      auto r = decode_base64_chunk(form);
      ASSERT_TRUE(r.has_value()) << form;
      ASSERT_EQ(*r, raw) << "length " << len << ": " << form;
    }
  }
}

}  // namespace
