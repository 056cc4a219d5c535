#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_programs.h"
#include "main/commands/speech/speech_args.h"
#include "main/commands/speech/speech_engine.h"

namespace {

using testing_support::FakePath;
using tilvo::speech::SpeakRequest;
using Calls = std::vector<std::vector<std::string>>;
using namespace std::string_literals;

const std::vector<std::string> kWhich = {"which", "spd-say"};
const std::vector<std::string> kCancel = {"spd-say", "-C"};

std::string repeat(std::string_view piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// A PATH holding a `which` that finds the engine and a recording `spd-say`.
struct WithEngine : FakePath {
  WithEngine() {
    add_recorder("which", 0);
    add_recorder("spd-say", 0);
  }
};

// Speaks and answers the spd-say argument list of the speaking call (after `which` and the
// cancel, which are checked here).
std::vector<std::string> spoken_args(const SpeakRequest& request) {
  WithEngine path;
  auto r = tilvo::speech::speak(request);
  EXPECT_TRUE(r.has_value()) << r.error();
  Calls calls = path.wait_calls(3);
  EXPECT_EQ(calls.size(), 3u);
  if (calls.size() != 3) return {};
  EXPECT_EQ(calls[0], kWhich);
  EXPECT_EQ(calls[1], kCancel);
  EXPECT_EQ(calls[2].at(0), "spd-say");
  return {calls[2].begin() + 1, calls[2].end()};
}

// What a page's rate beyond the float range is read as.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct RateCase {
  std::optional<float> rate;
  std::string expected;
};

class SpeechRate : public testing::TestWithParam<RateCase> {};

TEST_P(SpeechRate, GoesAfterDashR) {
  const auto& c = GetParam();
  EXPECT_EQ(spoken_args({"hello", std::nullopt, c.rate}),
            (std::vector<std::string>{"-r", c.expected, "--", "hello"}));
}

INSTANTIATE_TEST_SUITE_P(Table, SpeechRate,
                         testing::Values(RateCase{1.0f, "0"}, RateCase{1.5f, "50"},
                                         RateCase{0.5f, "-50"}, RateCase{2.0f, "100"},
                                         RateCase{10.0f, "100"}, RateCase{0.1f, "-90"},
                                         RateCase{0.0f, "-90"}, RateCase{-3.0f, "-90"},
                                         RateCase{1.234f, "23"}, RateCase{std::nullopt, "0"},
                                         RateCase{1.125f, "13"}, RateCase{0.875f, "-13"},
                                         RateCase{kInfinity, "100"}, RateCase{-kInfinity, "-90"}),
                         [](const auto& info) {
                           const auto& r = info.param.rate;
                           if (!r) return std::string("Absent");
                           if (std::isinf(*r))
                             return std::string(*r > 0 ? "Plus" : "Minus") + "Infinity";
                           std::string n = std::to_string(static_cast<int>(*r * 1000));
                           for (char& ch : n) {
                             if (ch == '-') ch = 'm';
                           }
                           return "Milli" + n;
                         });

TEST(SpeechRate, ExtremeValuesStayInRange) {
  EXPECT_EQ(tilvo::speech::rate_value(3.4e38f), 100);
  EXPECT_EQ(tilvo::speech::rate_value(-3.4e38f), -90);
}

struct LangCase {
  std::optional<std::string> lang;
  std::vector<std::string> expected;
};

class SpeechLang : public testing::TestWithParam<LangCase> {};

TEST_P(SpeechLang, IsCutAtTheFirstSeparator) {
  EXPECT_EQ(spoken_args({"salam", GetParam().lang, std::nullopt}), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpeechLang,
    testing::Values(LangCase{"fa-IR", {"-r", "0", "-l", "fa", "--", "salam"}},
                    LangCase{"zh_TW-x", {"-r", "0", "-l", "zh", "--", "salam"}},
                    LangCase{"en-US_x", {"-r", "0", "-l", "en", "--", "salam"}},
                    LangCase{"de", {"-r", "0", "-l", "de", "--", "salam"}},
                    LangCase{"", {"-r", "0", "-l", "", "--", "salam"}},
                    LangCase{"-IR", {"-r", "0", "-l", "", "--", "salam"}},
                    // The NUL lies after the cut, so the code passed is whole.
                    LangCase{"fa-I\0R"s, {"-r", "0", "-l", "fa", "--", "salam"}},
                    LangCase{std::nullopt, {"-r", "0", "--", "salam"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct TextCase {
  std::string name;
  std::string text;
  std::string expected;  // the text as spoken
};

class SpokenText : public testing::TestWithParam<TextCase> {};

TEST_P(SpokenText, IsCutToFourHundredCodePoints) {
  EXPECT_EQ(spoken_args({GetParam().text, std::nullopt, std::nullopt}),
            (std::vector<std::string>{"-r", "0", "--", GetParam().expected}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpokenText,
    testing::Values(
        TextCase{"Ascii401", repeat("a", 401), repeat("a", 400)},
        TextCase{"Persian500", repeat("\xD8\xB3", 500), repeat("\xD8\xB3", 400)},  // 2 bytes
        TextCase{"Emoji401", repeat("\xF0\x9F\x98\x80", 401), repeat("\xF0\x9F\x98\x80", 400)},
        TextCase{"Exactly400", repeat("\xE2\x82\xAC", 400), repeat("\xE2\x82\xAC", 400)},
        TextCase{"BlanksKept", "  two words \n", "  two words \n"},
        TextCase{"LeadingDash", "-C", "-C"},
        TextCase{"LooksLikeOptions", "--pipe-mode -w", "--pipe-mode -w"},
        TextCase{"NulAfter400", repeat("a", 400) + "\0b"s, repeat("a", 400)}),
    [](const auto& info) { return info.param.name; });

struct BlankCase {
  std::string name;
  std::string text;
};

class BlankText : public testing::TestWithParam<BlankCase> {};

// Nothing is run, not even the cancel; only the probe happened.
TEST_P(BlankText, RunsNothing) {
  WithEngine path;
  auto r = tilvo::speech::speak({GetParam().text, "fa", 1.0f});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(path.calls(), Calls{kWhich});
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlankText,
    testing::Values(BlankCase{"Empty", ""}, BlankCase{"Spaces", "   "},
                    BlankCase{"TabsAndBreaks", "\t\r\n \v\f"},
                    BlankCase{"NoBreakSpaces", "\xC2\xA0\xE2\x80\xAF\xE3\x80\x80"},
                    BlankCase{"WordsAfter400Blanks", repeat(" ", 400) + "words"},
                    BlankCase{"WordsAfter400Ideographic", repeat("\xE3\x80\x80", 400) + "words"}),
    [](const auto& info) { return info.param.name; });

struct NulCase {
  std::string name;
  std::string text;
  std::optional<std::string> lang;
  friend void PrintTo(const NulCase& c, std::ostream* os) { *os << c.name; }
};

class NulInArguments : public testing::TestWithParam<NulCase> {};

// An argument list cannot carry a NUL: the start fails as for an invalid argument, and nothing
// is run, not even the cancel.
TEST_P(NulInArguments, FailsTheStartAndRunsNothing) {
  WithEngine path;
  auto r = tilvo::speech::speak({GetParam().text, GetParam().lang, 1.0f});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Invalid argument (os error 22)");
  EXPECT_EQ(path.calls(), Calls{kWhich});
}

INSTANTIATE_TEST_SUITE_P(Table, NulInArguments,
                         testing::Values(NulCase{"InText", "a\0b"s, std::nullopt},
                                         NulCase{"OnlyNul", "\0"s, std::nullopt},
                                         NulCase{"AfterBlanks", "  \0"s, "fa"},
                                         NulCase{"InLanguageCode", "hi", "f\0a-IR"s},
                                         NulCase{"LanguageIsNul", "hi", "\0"s}),
                         [](const auto& info) { return info.param.name; });

TEST(SpeechBlank, ZeroWidthSpaceIsNotWhiteSpace) {
  // U+200B is not White_Space: such a text is spoken.
  EXPECT_FALSE(tilvo::speech::is_blank("\xE2\x80\x8B"));
  EXPECT_FALSE(tilvo::speech::is_blank("\xFF"));
  EXPECT_TRUE(tilvo::speech::is_blank("\xE2\x80\xA8"));  // line separator
}

TEST(SpeechBackend, NoEngineMeansNoTtsBackend) {
  struct Case {
    const char* name;
    int which_code;  // -1: no `which` at all
  };
  for (Case c : {Case{"which says no", 1}, Case{"no which", -1}}) {
    SCOPED_TRACE(c.name);
    FakePath path;
    if (c.which_code >= 0) path.add_recorder("which", c.which_code);
    path.add_recorder("spd-say", 0);
    for (std::string text : {"", "hello"}) {
      auto r = tilvo::speech::speak({text, std::nullopt, std::nullopt});
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), "no tts backend");
    }
    tilvo::speech::stop();
    EXPECT_EQ(tilvo::speech::probe_engine(), std::nullopt);
    tilvo::speech::BackendCache cache;
    EXPECT_FALSE(tilvo::speech::cached_available(cache));
    // `spd-say` itself was never started.
    for (const auto& call : path.calls()) EXPECT_NE(call.at(0), "spd-say");
  }
}

TEST(SpeechBackend, CacheKeepsTheFirstAnswer) {
  FakePath path;
  path.add_recorder("which", 1);
  tilvo::speech::BackendCache cache;
  EXPECT_FALSE(tilvo::speech::cached_available(cache));
  path.add_recorder("which", 0);  // the engine is installed later
  EXPECT_FALSE(tilvo::speech::cached_available(cache));
  EXPECT_EQ(path.calls().size(), 1u);  // the second answer came from the cache
  // speak and stop probe every time and see the engine now.
  EXPECT_EQ(tilvo::speech::probe_engine(), std::optional<std::string>("spd-say"));
  tilvo::speech::BackendCache fresh;
  EXPECT_TRUE(tilvo::speech::cached_available(fresh));

  path.add_recorder("which", 1);  // and removed again: a filled cache still says yes
  EXPECT_TRUE(tilvo::speech::cached_available(fresh));
}

TEST(SpeechStop, CancelsOnlyWithAnEngine) {
  WithEngine path;
  tilvo::speech::stop();
  EXPECT_EQ(path.calls(), (Calls{kWhich, kCancel}));
}

TEST(SpeechSpeak, FailingCancelIsIgnored) {
  FakePath path;
  path.add_recorder("which", 0);
  path.add_recorder("spd-say", 3);  // every spd-say call fails
  auto r = tilvo::speech::speak({"hi", std::nullopt, std::nullopt});
  EXPECT_TRUE(r.has_value());
  auto calls = path.wait_calls(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], (std::vector<std::string>{"spd-say", "-r", "0", "--", "hi"}));
}

TEST(SpeechSpeak, EngineThatCannotStartGivesTheOsError) {
  FakePath path;
  path.add_recorder("which", 0);  // claims an engine that is not there
  auto r = tilvo::speech::speak({"hi", std::nullopt, std::nullopt});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(SpeechSpeak, DoesNotWaitForTheSpeaker) {
  // The speaking engine blocks until the test lets it go; speak() must have returned first.
  FakePath path(true);
  path.add_recorder("which", 0);
  std::string gate = (path.root() / "gate").string();
  path.add_script("spd-say",
                  "[ \"$1\" = -C ] && exit 0\n"
                  "i=0; while [ ! -e '" +
                      gate +
                      "' ] && [ $i -lt 1000 ]; do "
                      "sleep 0.01; i=$((i+1)); done\n"
                      "[ -e '" +
                      gate + "' ] && echo spoke > '" + gate + ".done'");
  auto r = tilvo::speech::speak({"hi", std::nullopt, std::nullopt});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(std::filesystem::exists(gate + ".done"));
  { std::ofstream(gate) << ""; }
  for (int i = 0; i < 1000 && !std::filesystem::exists(gate + ".done"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(testing_support::read_file(gate + ".done"), "spoke\n");
}

}  // namespace
