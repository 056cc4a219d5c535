// Framework pieces that need no display: versions, argument reading, exactly-once answers.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "app/app.h"
#include "app/restart_pause.h"

namespace {

using fw::Args;
using fw::InvokeBody;
using fw::Json;
using fw::Responder;
using fw::SemVer;

TEST(SemVerParse, AcceptsTheGrammar) {
  struct Case {
    const char* text;
    SemVer want;
  };
  // The last case is 2^64 - 1, the largest number that fits a field. Build metadata may have
  // leading zeros, as in `0001`, and an identifier may consist of hyphens alone.
  const Case cases[] = {
      {"1.0.0", {1, 0, 0, "", ""}},
      {"0.1.0", {0, 1, 0, "", ""}},
      {"10.20.30-alpha.1+build.5", {10, 20, 30, "alpha.1", "build.5"}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0+0001", {1, 0, 0, "", "0001"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (auto& c : cases) {
    auto v = SemVer::parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error();
    EXPECT_EQ(*v, c.want) << c.text;
  }
}

TEST(SemVerParse, RefusesMalformedVersions) {
  // `1.0.0-01` fails because a numeric pre-release part may not start with zero, unlike build
  // metadata. The last text is 2^64, one more than a field can hold.
  for (const char* text :
       {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0+", "1.0.0-01", "1.0.0-a..b",
        "1.0.0-a$", "v1.0.0", "1.0.0 ", "-1.0.0", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(SemVer::parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(ArgsRead, ReadsValuesAndTreatsNullAsAbsent) {
  InvokeBody body(
      Json{{"text", "hi"}, {"rate", 1.5}, {"total", 7}, {"lang", nullptr}, {"width", 640}});
  Args a("tts_speak", body);
  EXPECT_EQ(a.required_string("text").value(), "hi");
  EXPECT_EQ(a.optional_string("lang").value(), std::nullopt);
  EXPECT_EQ(a.optional_string("missing").value(), std::nullopt);
  // The first value() says that the read succeeded, the second that the key was present. An absent
  // or null key is therefore a success that holds nothing, not an error.
  EXPECT_FLOAT_EQ(a.optional_f32("rate").value().value(), 1.5f);
  EXPECT_DOUBLE_EQ(a.optional_f64("width").value().value(), 640.0);
  EXPECT_EQ(a.optional_u64("total").value().value(), 7u);
  EXPECT_EQ(a.optional_u64("missing").value(), std::nullopt);
}

TEST(ArgsRead, SinglePrecisionTakesAnyNumberRoundedToNearest) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  struct Case {
    Json rate;
    float want;
  };
  // Leaving the range of a float is no error: 1e39 becomes infinity, and 1e-50, far below the
  // smallest float of about 1.4e-45, becomes zero. The largest float is 2^128 - 2^104, so the
  // halfway point to 2^128 is 2^128 - 2^103, written below as `0x1.ffffffp127`.
  const Case cases[] = {
      {Json(7), 7.0f},
      {Json(1e39), kInf},
      {Json(-1e39), -kInf},
      {Json(1e300), kInf},
      {Json(3.4028235e38), kMax},  // the shortest text of the largest float rounds down to it
      {Json(-3.4028235e38), -kMax},
      {Json(0x1.fffffefffffffp127), kMax},  // just below halfway to 2^128
      {Json(0x1.ffffffp127), kInf},         // halfway: the tie goes to the even neighbour
      {Json(1e-50), 0.0f},
  };
  for (const auto& c : cases) {
    InvokeBody body(Json{{"rate", c.rate}});
    auto rate = Args("tts_speak", body).optional_f32("rate");
    ASSERT_TRUE(rate.has_value()) << c.rate.dump() << ": " << rate.error();
    EXPECT_EQ(rate->value(), c.want) << c.rate.dump();
  }
}

TEST(ArgsRead, ErrorsNameKeyCommandAndReason) {
  struct Case {
    Json body;
    std::string key;
    int reader;  // 0 required string, 1 optional string, 2 f32, 3 u64, 4 f64
    std::string reason;
  };
  // Null is an error for the required reader only; the optional ones take it as absent. The number
  // 18446744073709551616.0 is 2^64, the first whole value too large for an unsigned 64-bit
  // integer. The last body is an array, which has no keys to look up at all.
  const std::vector<Case> cases = {
      {Json::object(), "text", 0, "missing"},
      {Json{{"text", nullptr}}, "text", 0, "null"},
      {Json{{"text", 5}}, "text", 0, "string"},
      {Json{{"lang", true}}, "lang", 1, "boolean"},
      {Json{{"rate", "1.0"}}, "rate", 2, "number"},
      {Json{{"rate", Json::array()}}, "rate", 2, "array"},
      {Json{{"total", -1}}, "total", 3, "negative"},
      {Json{{"total", 1.5}}, "total", 3, "fractional"},
      {Json{{"total", 18446744073709551616.0}}, "total", 3, "too large"},
      {Json{{"total", "7"}}, "total", 3, "string"},
      {Json{{"width", Json::array()}}, "width", 4, "array"},
      {Json::array(), "text", 0, "not an object"},
  };
  for (auto& c : cases) {
    InvokeBody body(c.body);
    Args a("some_cmd", body);
    std::string err;
    switch (c.reader) {
      case 0:
        err = a.required_string(c.key).error();
        break;
      case 1:
        err = a.optional_string(c.key).error();
        break;
      case 2:
        err = a.optional_f32(c.key).error();
        break;
      case 3:
        err = a.optional_u64(c.key).error();
        break;
      default:
        err = a.optional_f64(c.key).error();
        break;
    }
    // Key, command and reason are searched for separately, so the wording around them may change
    // without breaking the test.
    EXPECT_NE(err.find("`" + c.key + "`"), std::string::npos) << err;
    EXPECT_NE(err.find("some_cmd"), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.body.dump() << ": " << err;
  }
}

TEST(ArgsRead, RawBodyFailsAtTheFirstRead) {
  auto body = InvokeBody::raw({1, 2, 3});
  ASSERT_TRUE(body.is_raw());
  EXPECT_EQ(body.raw_bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
  // Building the reader over raw bytes succeeds; the error comes with the first read. An optional
  // read fails as well, since the key cannot be called absent in a body that has no keys.
  Args a("tilvo_update_chunk", body);
  auto r = a.required_string("data");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("raw bytes"), std::string::npos);
  EXPECT_FALSE(a.optional_f64("width").has_value());
}

// Records every answer a responder gives. The function it hands out keeps a pointer to this
// object, so the object must outlive the responder; the tests declare it outside the block that
// holds the responder.
struct Sent {
  std::vector<std::pair<bool, Json>> answers;
  std::function<void(bool, Json)> fn() {
    return [this](bool ok, Json v) { answers.emplace_back(ok, std::move(v)); };
  }
};

TEST(ResponderAnswers, ExactlyOnce) {
  Sent sent;
  {
    // The block ends the responder's life before the count is checked, so a further answer from
    // its destructor would show up too.
    Responder r(sent.fn());
    EXPECT_FALSE(r.answered());
    r.resolve(Json(42));
    r.resolve(Json(43));
    r.reject("late");
    EXPECT_TRUE(r.answered());
  }
  ASSERT_EQ(sent.answers.size(), 1u);
  EXPECT_TRUE(sent.answers[0].first);
  EXPECT_EQ(sent.answers[0].second, Json(42));
}

TEST(ResponderAnswers, DroppedUnansweredRejects) {
  Sent sent;
  { Responder r(sent.fn()); }
  ASSERT_EQ(sent.answers.size(), 1u);
  EXPECT_FALSE(sent.answers[0].first);
  // Nobody called resolve or reject, so this one rejection was sent when the responder was
  // destroyed.
  EXPECT_NE(sent.answers[0].second.get<std::string>().find("dropped"), std::string::npos);
}

TEST(ResponderAnswers, MovedResponderAnswersOnceFromItsNewOwner) {
  Sent sent;
  {
    Responder a(sent.fn());
    // `a`, and then `b`, are destroyed after having been moved from. If either still felt bound to
    // answer, a second entry with the dropped message would appear.
    Responder b(std::move(a));
    // The lambda is mutable because reject() is called on its own captured responder; join() makes
    // the recorded answer visible to this thread.
    std::thread t([r = std::move(b)]() mutable { r.reject("from a worker"); });
    t.join();
  }
  ASSERT_EQ(sent.answers.size(), 1u);
  EXPECT_FALSE(sent.answers[0].first);
  EXPECT_EQ(sent.answers[0].second, Json("from a worker"));
}

TEST(ResponderAnswers, RacingAnswersGiveOne) {
  // A single race may happen to run in order, so it is repeated with a fresh responder and counter
  // each time.
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> count{0};
    {
      Responder r([&](bool, Json) { count++; });
      std::thread a([&] { r.resolve(Json(1)); });
      std::thread b([&] { r.reject("2"); });
      a.join();
      b.join();
    }
    // Read after the responder is gone, so the count covers both threads and the destructor.
    EXPECT_EQ(count.load(), 1);
  }
}

// The page's half of the page API runs in the page's world: it must carry no key.
TEST(PageApiScript, DefinesTheApiAndHoldsNoKeySlot) {
  const std::string& s = fw::global_page_api_script();
  EXPECT_NE(s.find("__SHELL__"), std::string::npos);
  // The script is searched for the slot's marker, so a marker left in the text would fail here.
  EXPECT_EQ(s.find("@@SHELL_INVOKE_KEY@@"), std::string::npos);
}

// The pause before a page loads again after its web process ended: ends in a run double it
// up to a minute; an end long after the last pause ran out starts again at a second.
TEST(RestartPause, GrowsWhileThePageKeepsEndingAndStartsAgainOnceItStayedUp) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  fw::detail::RestartPause pause;
  // Time is made up and passed in, so a sequence that spans minutes is checked without waiting.
  auto t = fw::detail::RestartPause::Clock::time_point{} + std::chrono::hours(1);
  struct Step {
    seconds after;  // since the previous end
    milliseconds want;
  };
  // `after` includes the pause itself: an end 61 s after one that earned a 60 s pause means the
  // page was up for only 1 s, so the run goes on. After 121 s it was up for 61 s and the count
  // restarts. The pause following 32 s would be 64 s, which the limit cuts to 60 s.
  const Step steps[] = {
      {seconds(0), milliseconds(1000)},
      {seconds(1), milliseconds(2000)},
      {seconds(3), milliseconds(4000)},
      {seconds(5), milliseconds(8000)},
      {seconds(9), milliseconds(16000)},
      {seconds(20), milliseconds(32000)},
      {seconds(40), milliseconds(60000)},
      {seconds(61), milliseconds(60000)},
      // Up for a minute after the last pause ran out: a first end again.
      {seconds(121), milliseconds(1000)},
      {seconds(2), milliseconds(2000)},
  };
  int i = 0;
  for (const auto& s : steps) {
    t += s.after;
    // Each call moves the pause's state forward, so the steps depend on those before them and
    // cannot be reordered.
    EXPECT_EQ(pause.next(t), s.want) << "end " << i;
    ++i;
  }
}

}  // namespace
