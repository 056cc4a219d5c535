/*
 * Checks how a sign-in record is made, written as JSON and read back. Fields are held to length
 * and byte rules, written text is compared byte for byte, and the loader must take or refuse a
 * text as a whole. The loader checks the id and token as well as the syntax, so sound JSON can
 * still give no record. Both ways of getting a record report failure by a result without a value.
 * The tests share only a constant token and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared-signin/src/shared_record.h"
#include "shared-signin/src/signed_out_marker.h"

namespace tilvo::signin {
namespace {

// Well inside the token limits, so a row that pairs it with a refused user id fails because of the
// id alone.
const std::string kToken = "rt_0123456789abcdef";  // 19 bytes

// Pins both edges of each length: ids hold 1 to 64 bytes and tokens 16 to 4096, with rows one byte
// outside each limit. The tokens refused for a bad byte are 17 bytes long, so their length cannot
// be the reason. An accented letter is refused in either field, being two bytes outside the
// allowed ASCII set.
TEST(SharedRecord, CreateAppliesTheFieldRules) {
  struct Case {
    std::string user_id;
    std::string token;
    bool accepted;
  };
  const Case cases[] = {
      {"u-1_A", kToken, true},
      {std::string(64, 'u'), kToken, true},
      {std::string(65, 'u'), kToken, false},
      {"", kToken, false},
      {"a.b", kToken, false},
      {"a b", kToken, false},
      {"a@b", kToken, false},
      {"\xc3\xa9", kToken, false},
      {"u", std::string(16, 't'), true},
      {"u", std::string(15, 't'), false},
      {"u", std::string(4096, 't'), true},
      {"u", std::string(4097, 't'), false},
      {"u", "azAZ09+-./=_~azAZ", true},  // every allowed kind of byte
      {"u", "0123456789abcde f", false},
      {"u", "0123456789abcde,f", false},
      {"u", "0123456789abcde\xc3\xa9", false},
      {"u", "0123456789abcdef\"", false},
  };
  for (const auto& c : cases) {
    const auto record = SharedRecord::create(c.user_id, c.token);
    // The message gives the token's length, not its text, which keeps it readable for rows of up
    // to 4097 bytes.
    EXPECT_EQ(record.has_value(), c.accepted) << c.user_id << " / " << c.token.size();
  }
}

// The clock is read on both sides of the call, so the stamp must lie between the two readings.
// Both bounds are inclusive because all three readings can fall in the same millisecond.
TEST(SharedRecord, CreateStampsVersionAndTime) {
  const auto before = now_unix_millis();
  const auto record = SharedRecord::create("user-7", kToken);
  const auto after = now_unix_millis();
  // Must stop the test here, since the lines below dereference the result.
  ASSERT_TRUE(record);
  EXPECT_EQ(record->v, 1);
  EXPECT_EQ(record->user_id, "user-7");
  EXPECT_EQ(record->refresh_token, kToken);
  EXPECT_GE(record->updated_at, before);
  EXPECT_LE(record->updated_at, after);
}

TEST(SharedRecord, ToJsonIsExactAndCompact) {
  // Filled in directly instead of through create, which would stamp the current time and make an
  // exact comparison impossible.
  const SharedRecord record{.v = 1,
                            .user_id = "user-7",
                            .refresh_token = "a/b+c=d~e.f_g-h01",
                            .updated_at = 1767139200123};
  // Fixes the key order, the absence of white space and the unescaped slash, so even a harmless
  // change of layout fails here.
  EXPECT_EQ(
      record.to_json(),
      R"({"v":1,"user_id":"user-7","refresh_token":"a/b+c=d~e.f_g-h01","updated_at":1767139200123})");
  // Escaping is standard even though a valid record never needs it.
  const SharedRecord odd{.v = 1, .user_id = "q\"b\\\n\x01", .refresh_token = "/", .updated_at = -3};
  // The quote and backslash each gain a backslash, the newline takes its short form, and byte
  // 0x01, which has none, becomes a six-character escape.
  EXPECT_EQ(odd.to_json(),
            R"({"v":1,"user_id":"q\"b\\\n\u0001","refresh_token":"/","updated_at":-3})");
}

// Goes through create, so a current time stamp has to survive the trip along with the id and
// token.
TEST(SharedRecord, RoundTripsThroughTheLoader) {
  auto record = SharedRecord::create("u_1", kToken);
  ASSERT_TRUE(record);
  EXPECT_EQ(parse_shared_record(record->to_json()), record);
}

TEST(SharedRecordLoader, AcceptsTheObjectAndArrayForms) {
  struct Case {
    const char* text;
    // Stays 0 where the text gives no time. The INT64_MIN row guards against reading the digits as
    // a positive number first: 9223372036854775808 is one more than INT64_MAX.
    std::int64_t updated_at;
  };
  const Case cases[] = {
      {R"({"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcdef","updated_at":5})", 5},
      {R"({"refresh_token":"rt_0123456789abcdef","updated_at":5,"user_id":"u1","v":1})", 5},
      {" \t\r\n{\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"rt_0123456789abcdef\"}\n ", 0},
      {R"({"x":null,"v":1,"y":{"v":2,"v":3},"user_id":"u1","z":[1,{}],"refresh_token":"rt_0123456789abcdef"})",
       0},
      {R"({"v":1,"user_id":"\u0075\u0031","refresh_token":"rt_0123456789abcdef"})", 0},
      {R"({"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcdef","updated_at":-9223372036854775808})",
       INT64_MIN},
      // Only the record's own keys must be unique; skipped keys are not looked at.
      {R"({"x":1,"x":2,"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcdef"})", 0},
      {R"([1,"u1","rt_0123456789abcdef"])", 0},
      {R"([1,"u1","rt_0123456789abcdef",77])", 77},
  };
  for (const auto& c : cases) {
    const auto record = parse_shared_record(c.text);
    ASSERT_TRUE(record) << c.text;
    EXPECT_EQ(record->v, 1);
    EXPECT_EQ(record->user_id, "u1");
    EXPECT_EQ(record->refresh_token, "rt_0123456789abcdef");
    EXPECT_EQ(record->updated_at, c.updated_at) << c.text;
  }
}

TEST(SharedRecordLoader, RefusesEverythingElse) {
  const char* cases[] = {
      "",
      " ",
      "null",
      "1",
      R"("text")",
      "not json",
      R"({"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcdef"} x)",
      R"({"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcdef"}{})",
      R"({"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcdef",})",
      R"(/*c*/{"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcdef"})",
      // only JSON white space may surround the value: no byte-order mark, no other space
      "\xEF\xBB\xBF{\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"rt_0123456789abcdef\"}",
      "\xEF\xBB\xBF [1,\"u1\",\"rt_0123456789abcdef\"]",
      "\f{\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"rt_0123456789abcdef\"}",
      "\xC2\xA0{\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"rt_0123456789abcdef\"}",
      "{\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"rt_0123456789abcdef\"}\v",
      // missing required fields
      R"({"user_id":"u1","refresh_token":"rt_0123456789abcdef"})",
      R"({"v":1,"refresh_token":"rt_0123456789abcdef"})",
      R"({"v":1,"user_id":"u1"})",
      // null for any field
      R"({"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcdef","updated_at":null})",
      R"({"v":null,"user_id":"u1","refresh_token":"rt_0123456789abcdef"})",
      R"({"v":1,"user_id":null,"refresh_token":"rt_0123456789abcdef"})",
      // a key twice, even with the same value
      R"({"v":1,"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcdef"})",
      R"({"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcdef","updated_at":1,"updated_at":1})",
      // types and ranges
      R"({"v":2,"user_id":"u1","refresh_token":"rt_0123456789abcdef"})",
      R"({"v":"1","user_id":"u1","refresh_token":"rt_0123456789abcdef"})",
      R"({"v":1.0,"user_id":"u1","refresh_token":"rt_0123456789abcdef"})",
      R"({"v":1e0,"user_id":"u1","refresh_token":"rt_0123456789abcdef"})",
      R"({"v":257,"user_id":"u1","refresh_token":"rt_0123456789abcdef"})",
      R"({"v":-1,"user_id":"u1","refresh_token":"rt_0123456789abcdef"})",
      R"({"v":true,"user_id":"u1","refresh_token":"rt_0123456789abcdef"})",
      R"({"v":1,"user_id":7,"refresh_token":"rt_0123456789abcdef"})",
      R"({"v":1,"user_id":["u1"],"refresh_token":"rt_0123456789abcdef"})",
      R"({"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcdef","updated_at":"5"})",
      R"({"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcdef","updated_at":1.5})",
      R"({"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcdef","updated_at":9223372036854775808})",
      // the record rules again, after decoding
      R"({"v":1,"user_id":"u.1","refresh_token":"rt_0123456789abcdef"})",
      R"({"v":1,"user_id":"u1","refresh_token":"short"})",
      R"({"v":1,"user_id":"u1","refresh_token":"rt_0123456789abcd\u0020"})",
      // array forms
      R"([1,"u1"])",
      R"([1,"u1","rt_0123456789abcdef",5,6])",
      R"([2,"u1","rt_0123456789abcdef"])",
      R"([1,"u1","rt_0123456789abcdef",null])",
      R"([1,["u1"],"rt_0123456789abcdef"])",
      R"([[1,"u1","rt_0123456789abcdef"]])",
  };
  // Shows only that no record came back, not which rule refused the text, so a new row should
  // break a single rule to prove anything about it.
  for (const char* text : cases) EXPECT_FALSE(parse_shared_record(text)) << text;
}

}  // namespace
}  // namespace tilvo::signin
