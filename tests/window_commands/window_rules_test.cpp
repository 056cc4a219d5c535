#include "main/commands/window/window_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tilvo {
namespace {

std::string error_of(const std::expected<fw::url::Url, std::string>& result) {
  return result ? std::string() : result.error();
}

TEST(WindowRules, OperationsAreMatchedExactly) {
  const std::pair<const char*, std::optional<WindowOp>> cases[] = {
      {"size", WindowOp::Size},
      {"close", WindowOp::Close},
      {"front", WindowOp::Front},
      {"framed", WindowOp::Framed},
      {"frameless", WindowOp::Frameless},
      {"maximize", WindowOp::Maximize},
      {"fullscreen", WindowOp::Fullscreen},
      {"Size", std::nullopt},
      {"SIZE", std::nullopt},
      {"minimize", std::nullopt},
      {"size ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [op, expected] : cases) EXPECT_EQ(parse_window_op(op), expected) << op;
}

TEST(WindowRules, SizesAreDefaultedAndClamped) {
  struct Case {
    std::optional<double> w, h;
    const SizeRange* range;
    InnerSize expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, &kResizeRange, {1280, 800}},
      {100, std::nullopt, &kResizeRange, {320, 800}},
      {10000, std::nullopt, &kResizeRange, {7680, 800}},
      {std::nullopt, 0, &kResizeRange, {1280, 240}},
      {std::nullopt, 5000, &kResizeRange, {1280, 4320}},
      {-50, -50, &kResizeRange, {320, 240}},
      {320, 240, &kResizeRange, {320, 240}},
      {1000.5, 700.25, &kResizeRange, {1000.5, 700.25}},
      {std::nullopt, std::nullopt, &kNewWindowRange, {1280, 800}},
      {100, 100, &kNewWindowRange, {480, 360}},
      {400, 300, &kNewWindowRange, {480, 360}},
      {9000, 9000, &kNewWindowRange, {7680, 4320}},
  };
  for (const auto& c : cases) {
    const InnerSize got = clamped_size(c.w, c.h, *c.range);
    EXPECT_EQ(got, c.expected) << c.w.value_or(-1) << " x " << c.h.value_or(-1);
  }
}

TEST(WindowRules, LabelsAreSanitised) {
  const std::string sixty(60, 'q');
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"Battle 1!", "Battle1"},
      {"tilvo-battle-1", "tilvo-battle-1"},
      {"private_A-9", "private_A-9"},
      {"battle.1", "battle1"},
      {"\u0646\u0628\u0631\u062f", "tilvo-game"},  // Persian letters only
      {"\u06f1\u06f2", "tilvo-game"},              // Persian digits only
      {"\u0646x\u0628y", "xy"},
      {"", "tilvo-game"},
      {" .!", "tilvo-game"},
      {std::nullopt, "tilvo-game"},
      {sixty, std::string(48, 'q')},
      // Dropped characters do not count toward the 48.
      {". " + std::string(47, 'a') + "\u00e9bcd", std::string(47, 'a') + "b"},
      {"main", "main"},
  };
  for (const auto& [label, expected] : cases) {
    EXPECT_EQ(sanitise_label(label), expected) << label.value_or("(absent)");
  }
}

TEST(WindowRules, AddressCheck) {
  struct Case {
    const char* url;
    int outcome;  // 0 accepted, 1 bad address, 2 foreign host
  };
  const Case cases[] = {
      {"https://app.tilvo.example/app/x", 0},
      {"https://app.tilvo.example:8443/app/x", 0},
      {"https://user:pw@app.tilvo.example/?q=1#f", 0},
      {"HTTPS://APP.Tilvo.Example/a", 0},
      {"http://app.tilvo.example/app/x", 2},
      {"https://sub.app.tilvo.example/", 2},
      {"https://tilvo.example/", 2},
      {"https://app.tilvo.example.other.example/", 2},
      {"wss://app.tilvo.example/", 2},
      {"data:text/html,hi", 2},
      {"/app/x", 1},
      {"not an address", 1},
      {"https://", 1},
      {"", 1},
  };
  for (const AddressTexts* texts : {&kOpenWindowTexts, &kOpenAppWindowTexts}) {
    for (const auto& c : cases) {
      const auto got = check_address(c.url, *texts);
      switch (c.outcome) {
        case 0:
          EXPECT_TRUE(got.has_value()) << c.url << ": " << error_of(got);
          break;
        case 1:
          EXPECT_EQ(error_of(got), texts->bad_address) << c.url;
          break;
        default:
          EXPECT_EQ(error_of(got), texts->foreign_host) << c.url;
      }
    }
  }
}

TEST(WindowRules, AddressCheckTexts) {
  EXPECT_EQ(check_address("http://x/", kOpenWindowTexts).error(),
            "tilvo_open_window: foreign host refused");
  EXPECT_EQ(check_address("x", kOpenWindowTexts).error(), "tilvo_open_window: bad address");
  // The other command's two texts carry no prefix.
  EXPECT_EQ(check_address("http://x/", kOpenAppWindowTexts).error(), "foreign host refused");
  EXPECT_EQ(check_address("x", kOpenAppWindowTexts).error(), "bad address");
  EXPECT_EQ(
      check_address_against("no panel", "https://app.tilvo.example/", kOpenWindowTexts).error(),
      "tilvo_open_window: no panel address");
  EXPECT_EQ(
      check_address_against("no panel", "https://app.tilvo.example/", kOpenAppWindowTexts).error(),
      "tilvo_open_app_window: no panel address");
}

TEST(WindowRules, AcceptedAddressIsTheSerializedUrl) {
  const auto got = check_address("HTTPS://APP.TILVO.EXAMPLE/App?q=A&b=1", kOpenAppWindowTexts);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->href(), "https://app.tilvo.example/App?q=A&b=1");
}

}  // namespace
}  // namespace tilvo
