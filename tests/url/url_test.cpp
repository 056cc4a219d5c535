// Parser behaviours the Standard's data files cannot show: raw bytes that are not UTF-8,
// inputs far larger than any case in the files, the strict host mode, and the accessors the
// shell relies on.
#include "url/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fw::url {
namespace {

TEST(Url, IllFormedUtf8IsReadAsReplacementCharacters) {
  const auto url = Url::parse("https://x/a\xFF\xC3?q\xE2\x82#\x80");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname(), "/a%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(url->search(), "?q%EF%BF%BD");
  EXPECT_EQ(url->hash(), "#%EF%BF%BD");
  // In a host the replacement character is not allowed at all.
  EXPECT_FALSE(Url::parse("https://ex\xFF"
                          "ample.com/")
                   .has_value());
}

TEST(Url, EmbeddedNulIsPartOfTheInput) {
  const std::string input("https://x/a\0b", 13);
  const auto url = Url::parse(input);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname(), "/a%00b");
  EXPECT_FALSE(Url::parse(std::string("https://a\0b/", 12)).has_value());
}

TEST(Url, MegabyteInputsParseCompletely) {
  const std::string mb(1 << 20, 'a');
  const auto long_path = Url::parse("https://x/" + mb);
  ASSERT_TRUE(long_path.has_value());
  EXPECT_EQ(long_path->pathname().size(), mb.size() + 1);

  std::string dots;
  for (int i = 0; i < (1 << 18); ++i) dots += "a/../";
  const auto collapsed = Url::parse("https://x/" + dots + "end");
  ASSERT_TRUE(collapsed.has_value());
  // Compared as a flag: a failure must not print a megabyte.
  EXPECT_TRUE(collapsed->pathname() == "/end") << collapsed->pathname().size() << " bytes";

  std::string ats;
  for (int i = 0; i < (1 << 18); ++i) ats += "u@";
  const auto userinfo = Url::parse("https://" + ats + "host/");
  ASSERT_TRUE(userinfo.has_value());
  EXPECT_EQ(userinfo->hostname(), "host");
  EXPECT_EQ(userinfo->username().size(), (1u << 18) * 4 - 3);  // "u%40" repeated, last "u"

  const auto zeros = Url::parse("https://x:" + std::string(1 << 20, '0') + "8080/");
  ASSERT_TRUE(zeros.has_value());
  EXPECT_EQ(zeros->port(), "8080");

  EXPECT_FALSE(Url::parse("https://[" + std::string(1 << 20, ':') + "]/").has_value());
}

TEST(Url, AccessorsOfAnAddressWithEveryPart) {
  const auto url = Url::parse("HTTPS://Us%65r:p%40ss@APP.Tilvo.Example:8443/a/./b/../c?x=1#f");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://Us%65r:p%40ss@app.tilvo.example:8443/a/c?x=1#f");
  EXPECT_EQ(url->origin(), "https://app.tilvo.example:8443");
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "Us%65r");
  EXPECT_EQ(url->password(), "p%40ss");
  EXPECT_EQ(url->host(), "app.tilvo.example:8443");
  EXPECT_EQ(url->hostname(), "app.tilvo.example");
  EXPECT_EQ(url->port(), "8443");
  EXPECT_EQ(url->port_number(), 8443);
  EXPECT_EQ(url->pathname(), "/a/c");
  EXPECT_EQ(url->search(), "?x=1");
  EXPECT_EQ(url->hash(), "#f");
  EXPECT_TRUE(url->is_special());
  EXPECT_TRUE(url->has_host());

  const auto opaque = Url::parse("mailto:someone@tilvo.example");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_FALSE(opaque->is_special());
  EXPECT_FALSE(opaque->has_host());
  EXPECT_EQ(opaque->origin(), "null");
  EXPECT_EQ(opaque->port_number(), std::nullopt);
}

TEST(Url, EqualityComparesSerializations) {
  EXPECT_EQ(*Url::parse("https://APP.tilvo.example:443"),
            *Url::parse("https://app.tilvo.example/"));
  EXPECT_NE(*Url::parse("https://app.tilvo.example/"), *Url::parse("https://app.tilvo.example/?"));
}

struct AsciiCase {
  std::string domain;
  bool strict;
  std::optional<std::string> expected;  // nothing for failure
};

TEST(DomainToAscii, LenientAndStrictModes) {
  const AsciiCase cases[] = {
      {"Tilvo.Example", false, "tilvo.example"},
      {"b\xC3\xBC\x63her.example", false, "xn--bcher-kva.example"},
      {"b\xC3\xBC\x63her.example", true, "xn--bcher-kva.example"},
      // Underscores and empty labels pass unless strict.
      {"a_b.example", false, "a_b.example"},
      {"a_b.example", true, std::nullopt},
      {"a..example", false, "a..example"},
      {"a..example", true, std::nullopt},
      // Hyphens are never checked.
      {"-a-.example", true, "-a-.example"},
      // Label length counts only in strict mode.
      {std::string(64, 'a') + ".example", false, std::string(64, 'a') + ".example"},
      {std::string(64, 'a') + ".example", true, std::nullopt},
      // Forbidden domain code points fail outside strict mode too.
      {"a%b.example", false, std::nullopt},
      {"a<b.example", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto ascii = domain_to_ascii(c.domain, c.strict);
    EXPECT_EQ(ascii, c.expected) << c.domain << " strict=" << c.strict;
  }
}

std::string repeated(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Long names are converted piecewise; the short names beside them go through one conversion,
// so each long case is held to the result of its short twin.
TEST(DomainToAscii, LongNamesConvertAsShortOnesDo) {
  // Each label unit also ends in a separator: an ASCII dot, a full-width or ideographic stop,
  // or a character whose mapping ends in a dot ("\u2488" is "1.").
  const std::string_view units[] = {
      "b\xC3\xBC.",                            // "bü."
      "B\xC3\x9C\xEF\xBD\xA1",                 // "BÜ" + U+FF61
      "\xEF\xBD\x86\xEF\xBD\x95\xE3\x80\x82",  // full-width "fu" + U+3002
      "a\xC2\xAD\xC3\x9F\xEF\xBC\x8E",         // "a", soft hyphen, "ß", U+FF0E
      "x\xE2\x92\x88",                         // "x" + U+2488
      "abc.",
  };
  for (std::string_view unit : units) {
    const auto one = domain_to_ascii(std::string(unit) + "de");
    const auto many = domain_to_ascii(repeated(unit, 3000) + "de");
    ASSERT_EQ(many.has_value(), one.has_value()) << unit;
    if (!one) continue;
    const std::string label = one->substr(0, one->size() - 2);  // with its dot, without "de"
    EXPECT_TRUE(*many == repeated(label, 3000) + "de") << unit << ": " << many->substr(0, 80);
  }
}

TEST(DomainToAscii, RightToLeftLabelAnywhereHoldsEveryLabelToTheBidiRule) {
  // "0a" may not start a label of a name that has a right-to-left label.
  const std::string hebrew = "\xD7\x90";  // U+05D0
  ASSERT_FALSE(domain_to_ascii("0a." + hebrew).has_value());
  ASSERT_TRUE(domain_to_ascii("0a.b").has_value());

  const std::string middle = repeated("b.", 4000);
  EXPECT_FALSE(domain_to_ascii("0a." + middle + hebrew).has_value());
  EXPECT_FALSE(domain_to_ascii(hebrew + "." + middle + "0a").has_value());
  const auto without_rtl = domain_to_ascii("0a." + middle + "\xC3\xBC");
  ASSERT_TRUE(without_rtl.has_value());
  EXPECT_TRUE(without_rtl->ends_with(".b.xn--tda"))
      << without_rtl->substr(without_rtl->size() - 20);
  const auto valid_rtl = domain_to_ascii("a." + middle + hebrew);
  ASSERT_TRUE(valid_rtl.has_value());
  EXPECT_TRUE(valid_rtl->ends_with(".b.xn--4db")) << valid_rtl->substr(valid_rtl->size() - 20);
}

TEST(DomainToAscii, StrictModeMeasuresTheWholeName) {
  // Soft hyphens are ignored, so each half maps to 149 bytes in short labels; the whole name
  // then has 299, past the 253 a strict name may have.
  const std::string half = repeated("abcdefghi.", 14) + "abcdefghi" + repeated("\xC2\xAD", 600);
  const std::string half_ascii = repeated("abcdefghi.", 14) + "abcdefghi";
  EXPECT_EQ(domain_to_ascii(half, true), half_ascii);
  EXPECT_FALSE(domain_to_ascii(half + "." + half, true).has_value());
  // Lenient mode takes the same name.
  EXPECT_EQ(domain_to_ascii(half + "." + half, false), half_ascii + "." + half_ascii);
}

}  // namespace
}  // namespace fw::url
