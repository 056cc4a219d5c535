#include "main/pages/page_script.h"

#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"

namespace tilvo {
namespace {

TEST(QuoteJs, EscapesWhatALiteralCannotHoldAndKeepsTheRest) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"fa", R"("fa")"},
      {"https://app.tilvo.example/app/yq-korvane?standalone=1&sv=1.0.0.14",
       R"("https://app.tilvo.example/app/yq-korvane?standalone=1&sv=1.0.0.14")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\b)", R"("a\\b")"},
      {"it's", R"("it's")"},  // single quotes stay
      {"t\tn\nr\r", R"("t\tn\nr\r")"},
      {"a\0b"s, R"("a\0b")"},
      {"\0"
       "1"s,
       R"("\u{0}1")"},  // never a legacy octal escape
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"ولمیران", R"("ولمیران")"},    // letters are written as they are
      {"بَ", R"("ب\u{64e}")"},         // a Persian vowel sign (Grapheme_Extend)
      {"e\u0301", R"("e\u{301}")"},   // a combining mark
      {"a\u00a0b", R"("a\u{a0}b")"},  // a separator other than the space
      {"\u200b\u2028", R"("\u{200b}\u{2028}")"},
      {"\ue000", R"("\u{e000}")"},  // private use
      {"😀", R"("😀")"},
      {"x\xffy", "\"x\xEF\xBF\xBDy\""},  // an invalid byte becomes U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(quote_js(c.text), c.literal) << c.literal;
}

TEST(PageScripts, MainWindowPreambleSetsTheStartAddressAndBootLanguage) {
  const std::string script = main_window_script("https://x/\"q", "fa");
  const std::string preamble =
      "window.__TL_PANEL_URL=\"https://x/\\\"q\";\nwindow.__TL_BOOT_LANG=\"fa\";\n";
  ASSERT_EQ(script.substr(0, preamble.size()), preamble);
  EXPECT_EQ(script.substr(preamble.size()), bridge_script());

  const std::string empty_preamble = "window.__TL_PANEL_URL=\"\";\nwindow.__TL_BOOT_LANG=\"\";\n";
  EXPECT_EQ(main_window_script("", ""), empty_preamble + std::string(bridge_script()));
}

TEST(PageScripts, FurtherWindowPreambleCarriesTheBuiltInPanelAddressOnly) {
  const std::string script = further_window_script();
  const std::string preamble =
      "window.__TL_PANEL_URL=\"" + std::string(build::kPanelAddress) + "\";\n";
  ASSERT_EQ(script.substr(0, preamble.size()), preamble);
  EXPECT_EQ(script.substr(preamble.size()), bridge_script());
  EXPECT_EQ(script.find("__TL_BOOT_LANG"), std::string::npos);
}

TEST(PageScripts, BridgeCarriesTheBuildsWebDomain) {
  const std::string_view bridge = bridge_script();
  EXPECT_NE(bridge.find("var WEB_DOMAIN = '" + std::string(build::kMakerDomain) + "';"),
            std::string_view::npos);
  EXPECT_EQ(bridge.find('@'), std::string_view::npos);  // every build placeholder was filled
  EXPECT_NE(bridge.find("__tlScopeTarget"), std::string_view::npos);
}

}  // namespace
}  // namespace tilvo
