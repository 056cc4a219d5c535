#include "main/pages/offline_markup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace tilvo {
namespace {

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(TILVO_OFFLINE_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value a JavaScript engine reads from the literal. The literal uses only escapes that
// JSON shares with JavaScript, so a JSON parser reads it the same way.
std::string literal_value(const std::string& literal) {
  return nlohmann::json::parse(literal).get<std::string>();
}

constexpr const char kRetryWithEverything[] =
    "https://app.tilvo.example/app/yq-korvane?standalone=1&sv=1.0.0.14&q=</script>\"'\\"
    "&n=\u0628\U0001F4E1";

TEST(OfflineMarkup, WholePageMatchesTheLayout) {
  EXPECT_EQ(offline_markup("Tilvo <b> & \"x\" 'y'", kRetryWithEverything, 13),
            read_fixture("offline_13.html"));
}

TEST(OfflineMarkup, ScriptElementIsClosedOnlyOnce) {
  const std::string page =
      offline_markup("</script><script>alert(1)</script>", kRetryWithEverything, 6);
  const auto open = page.find("<script>");
  ASSERT_NE(open, std::string::npos);
  // The title is escaped and the literal holds no "<", so the only "</script" is the end.
  EXPECT_EQ(page.find("</script"), page.rfind("</script"));
  EXPECT_EQ(page.find("<script"), open);
  EXPECT_NE(page.find("<title>&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;</title>"),
            std::string::npos);
}

TEST(OfflineMarkup, HtmlEscapeTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a&b", "a&amp;b"},
      {"<x>", "&lt;x&gt;"},
      {"\"q\"", "&quot;q&quot;"},
      {"it's", "it's"},
      // "&" goes first, so an entity already in the text is shown literally.
      {"&lt;", "&amp;lt;"},
      {"\u0648\u0644\u0645\u06cc\u0631\u0627\u0646 & <\"",
       "\u0648\u0644\u0645\u06cc\u0631\u0627\u0646 &amp; &lt;&quot;"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_escape(c.in), c.out) << c.in;
}

TEST(OfflineMarkup, ErrorCodeText) {
  const std::string prefix = "\u06a9\u062f\u0650 \u062e\u0637\u0627 \u00b7 error ";
  EXPECT_EQ(error_code_text(13), prefix + "13");
  EXPECT_EQ(error_code_text(6), prefix + "6");
  EXPECT_EQ(error_code_text(0), prefix + "0");
  const std::string page = offline_markup("t", "https://app.tilvo.example/", 7);
  EXPECT_NE(page.find("<small>" + prefix + "7</small>"), std::string::npos);
}

TEST(OfflineMarkup, RetryLiteralReadsBackExactly) {
  const std::string cases[] = {
      kRetryWithEverything,
      "https://app.tilvo.example/app/yq-korvane?standalone=1&sv=1.0.0.14",
      "https://app.tilvo.example/a b\tc\r\nd",
      "https://app.tilvo.example/\u2028\u2029",
      "https://app.tilvo.example/<!--<script>",
      "",
  };
  for (const auto& url : cases) {
    const std::string literal = script_string_literal(url);
    EXPECT_EQ(literal_value(literal), url) << literal;
    // Nothing in it can end the element, open a comment or end the line.
    for (const char* bad : {"<", ">", "/", "'", "&", "\n", "\r", "\u2028", "\u2029"}) {
      EXPECT_EQ(literal.find(bad), std::string::npos) << bad << " in " << literal;
    }
    EXPECT_EQ(literal.front(), '"');
    EXPECT_EQ(literal.back(), '"');
  }
}

TEST(OfflineMarkup, MalformedUtf8BecomesReplacementCharacters) {
  // A lone continuation byte, a truncated sequence, an overlong "/" and an encoded surrogate.
  EXPECT_EQ(script_string_literal("a\x80"
                                  "b"),
            "\"a\\ufffdb\"");
  EXPECT_EQ(script_string_literal("\xe2\x82"), "\"\\ufffd\\ufffd\"");
  EXPECT_EQ(script_string_literal("\xc0\xaf"), "\"\\ufffd\\ufffd\"");
  EXPECT_EQ(script_string_literal("\xed\xa0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");
}

}  // namespace
}  // namespace tilvo
