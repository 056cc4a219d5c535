// Reading the command channel's messages: the key first, the calling document, its origin and
// the page's call.
#include "app/channel_message.h"

#include <gtest/gtest.h>

namespace {

using fw::Json;
using fw::detail::ChannelMessage;
using fw::detail::page_origin_of;
using fw::detail::read_call;
using fw::detail::read_channel_message;

// Every message that should read starts with this text. Two refused messages differ from it only
// slightly: one ends in `e` instead of `f`, the other has an extra `0`. Comparing just a prefix or
// just the length would let one of them through.
constexpr const char kKey[] = "0123456789abcdef0123456789abcdef";

TEST(ChannelMessage, KeyFirstThenTheShape) {
  struct Case {
    std::string message;
    std::string error;  // "" when it reads
  };
  const std::string k = kKey;
  // The head line holds the key, the kind, `1` or `0` for a top document, a hex document id, and
  // one or two origins. The newline after it is required even when no text follows, as in `wait`
  // and `end`. A wrong key is reported as such before the rest is judged.
  const Case cases[] = {
      {k + " invoke 1 00ff https://app.example\n{}", ""},
      {k + " wait 0 abc null\n", ""},
      {k + " end 0 abc app://localhost\n", ""},
      {"", "invalid invoke key"},
      {"invoke 1 00ff https://app.example\n{}", "invalid invoke key"},
      {"0123456789abcdef0123456789abcdee invoke 1 00ff https://app.example\n{}",
       "invalid invoke key"},
      {k + "0 invoke 1 00ff https://app.example\n{}", "invalid invoke key"},
      {k + " call 1 00ff https://app.example\n{}", "malformed command message"},
      {k + " invoke yes 00ff https://app.example\n{}", "malformed command message"},
      {k + " invoke 1 not-hex https://app.example\n{}", "malformed command message"},
      {k + " invoke 1 00ff https://app.example", "malformed command message"},
      {k + " invoke 1\n{}", "malformed command message"},
      // A relaxed origin is followed by the document's own, and by nothing else.
      {k + " invoke 0 00ff https://app.example \n{}", "malformed command message"},
      {k + " invoke 0 00ff https://example https://a.example https://b.example\n{}",
       "malformed command message"},
  };
  for (auto& c : cases) {
    auto m = read_channel_message(c.message, kKey);
    EXPECT_EQ(m ? "" : m.error(), c.error) << c.message;
  }
  // Everything after the newline comes back as unparsed text, and the origin keeps its port.
  auto m = read_channel_message(k + " invoke 0 00ff https://sub.app.example:8443\n{\"a\":1}", kKey);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, ChannelMessage::Kind::Invoke);
  EXPECT_FALSE(m->caller.top);
  EXPECT_EQ(m->caller.document, "00ff");
  EXPECT_EQ(m->caller.origin, "https://sub.app.example:8443");
  // With a single origin in the message this stays empty, which tells a plain document from one
  // whose origin was relaxed.
  EXPECT_EQ(m->caller.own_origin, "");
  EXPECT_EQ(m->text, "{\"a\":1}");
  auto relaxed =
      read_channel_message(k + " wait 0 00ff https://example https://sub.example:8443\n", kKey);
  ASSERT_TRUE(relaxed);
  EXPECT_EQ(relaxed->caller.origin, "https://example");
  EXPECT_EQ(relaxed->caller.own_origin, "https://sub.example:8443");
}

TEST(ChannelMessage, TheCallReadsOrIsMalformed) {
  struct Case {
    std::string text;
    bool reads;
  };
  // Missing `args` are accepted, but `raw` must be an array whose elements each fit a byte: 255
  // reads, 256 does not.
  const Case cases[] = {
      {R"({"cmd":"a","args":{"x":1}})", true},
      {R"({"cmd":"a"})", true},
      {R"({"cmd":"a","raw":[0,255]})", true},
      {R"({"cmd":"a","raw":[256]})", false},
      {R"({"cmd":"a","raw":{}})", false},
      {R"({"cmd":1})", false},
      {R"(["a"])", false},
      {"not json", false},
      {"", false},
  };
  for (auto& c : cases) {
    auto call = read_call(c.text);
    EXPECT_EQ(call.has_value(), c.reads) << c.text;
    if (!call) {
      EXPECT_EQ(call.error(), "malformed command message") << c.text;
    }
  }
  auto raw = read_call(R"({"cmd":"a","raw":[0,255]})");
  // The `&&` stops before `raw->` when the call did not read.
  ASSERT_TRUE(raw && raw->body.is_raw());
  EXPECT_EQ(raw->body.raw_bytes(), (std::vector<std::uint8_t>{0, 255}));
}

// A page's string may hold a lone surrogate; the page's JSON then escapes it, and it is read
// as U+FFFD. Whole pairs and escaped backslashes stay as they are.
TEST(ChannelMessage, LoneSurrogatesReadAsReplacementCharacters) {
  struct Case {
    std::string escaped;  // the JSON string's inside
    std::string want;     // UTF-8
  };
  const Case cases[] = {
      {R"(a\ud800b)",
       "a\xEF\xBF\xBD"
       "b"},
      {R"(\udc00)", "\xEF\xBF\xBD"},
      {R"(\ud83d)", "\xEF\xBF\xBD"},
      {R"(x\uD83D\uDE00y)", "x\xF0\x9F\x98\x80y"},
      {R"(\ud83d\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"(\\ud800)", "\\ud800"},
      {R"(\\\ud800)", "\\\xEF\xBF\xBD"},
      {R"(\u0041\n)", "A\n"},
  };
  for (auto& c : cases) {
    auto call = read_call(R"({"cmd":"t","args":{"text":")" + c.escaped + R"("}})");
    ASSERT_TRUE(call.has_value()) << c.escaped;
    EXPECT_EQ(call->body.json()["text"], c.want) << c.escaped;
  }
}

TEST(ChannelMessage, SerializedOriginsAndTheirPageOrigin) {
  using Kind = fw::acl::PageOrigin::Kind;
  struct Case {
    const char* origin;
    std::optional<Kind> kind;
  };
  // Only a bare scheme, host and port count as an origin. A path, a user name or a query gives
  // none, and so does the opaque `null`.
  const Case cases[] = {
      {"https://app.example", Kind::Remote},
      {"https://app.example:8443", Kind::Remote},
      {"http://127.0.0.1:8080", Kind::Remote},
      {"app://localhost", Kind::Local},
      {"null", std::nullopt},
      {"", std::nullopt},
      {"https://app.example/path", std::nullopt},
      {"https://user@app.example", std::nullopt},
      {"https://app.example?q", std::nullopt},
      {"data:text/html,x", std::nullopt},
  };
  for (auto& c : cases) {
    auto o = page_origin_of(c.origin);
    EXPECT_EQ(o ? std::optional<Kind>(o->kind) : std::nullopt, c.kind) << c.origin;
  }
  EXPECT_EQ(page_origin_of("https://app.example:8443")->url->port(), "8443");
  // Path, query and fragment are dropped, and so is 443, the default port of https; 8443 above has
  // to stay.
  EXPECT_EQ(fw::detail::serialized_origin_of("https://app.example:443/a?b#c"),
            "https://app.example");
  EXPECT_EQ(fw::detail::serialized_origin_of("app://localhost/index.html"), "app://localhost");
  EXPECT_EQ(fw::detail::serialized_origin_of("about:blank"), "null");
}

}  // namespace
