#include "url/url_pattern.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace fw::url {
namespace {

UrlPattern compiled(std::string_view source) {
  auto pattern = UrlPattern::compile(source);
  EXPECT_TRUE(pattern.has_value()) << source << ": " << pattern.error();
  return pattern.value_or(*UrlPattern::compile("https://unused.invalid"));
}

bool matches(const UrlPattern& pattern, std::string_view address) {
  const auto url = Url::parse(address);
  EXPECT_TRUE(url.has_value()) << address;
  return url && pattern.matches(*url);
}

struct MatchCase {
  std::string_view pattern;
  std::string_view address;
  bool expected;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.pattern << " against " << c.address << (c.expected ? " matches" : " does not match");
}

class UrlPatternMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(UrlPatternMatch, MatchesAsThePermissionTableNeeds) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(matches(compiled(c.pattern), c.address), c.expected)
      << c.pattern << " against " << c.address;
}

INSTANTIATE_TEST_SUITE_P(
    FixedHost, UrlPatternMatch,
    testing::Values(
        // The host itself, with any path, query and fragment.
        MatchCase{"https://app.tilvo.example", "https://app.tilvo.example", true},
        MatchCase{"https://app.tilvo.example", "https://app.tilvo.example/app/x?y=1#z", true},
        MatchCase{"https://app.tilvo.example", "https://user:pw@app.tilvo.example/", true},
        // Host names compare in their parsed form.
        MatchCase{"https://app.tilvo.example", "https://APP.Tilvo.Example./", false},
        MatchCase{"https://app.tilvo.example", "https://APP.Tilvo.Example/", true},
        MatchCase{"https://APP.tilvo.example", "https://app.tilvo.example/", true},
        // The default port written out is the default port.
        MatchCase{"https://app.tilvo.example", "https://app.tilvo.example:443/", true},
        // Scheme, sub-domain and port are refused.
        MatchCase{"https://app.tilvo.example", "http://app.tilvo.example/", false},
        MatchCase{"https://app.tilvo.example", "wss://app.tilvo.example/", false},
        MatchCase{"https://app.tilvo.example", "https://x.app.tilvo.example/", false},
        MatchCase{"https://app.tilvo.example", "https://app.tilvo.example:8443/", false},
        MatchCase{"https://app.tilvo.example", "https://tilvo.example/", false},
        // An explicit default port in the pattern is the same as none.
        MatchCase{"https://app.tilvo.example:443", "https://app.tilvo.example/", true},
        MatchCase{"https://app.tilvo.example:443", "https://app.tilvo.example:444/", false},
        // A non-default port must be given exactly.
        MatchCase{"https://app.tilvo.example:8443", "https://app.tilvo.example:8443/", true},
        MatchCase{"https://app.tilvo.example:8443", "https://app.tilvo.example/", false},
        // Fixed host text is read as a URL's host is: numbers as the IPv4 address they
        // name, and the host of a non-special scheme as it is written.
        MatchCase{"https://0x7f.1", "https://127.0.0.1/", true},
        MatchCase{"https://127.0.0.1", "https://0177.0.0.1/", true},
        MatchCase{"sc://Host", "sc://Host/p", true}, MatchCase{"sc://Host", "sc://host/p", false},
        // Bytes that are not UTF-8 read as U+FFFD on both sides.
        MatchCase{"sc://x\xE1", "sc://x\xE1/", true}, MatchCase{"sc://x\xE1", "sc://x%E1/", false},
        // Explicitly open components stay open.
        MatchCase{"https://app.tilvo.example/*?*#*", "https://app.tilvo.example/p?q#h", true},
        MatchCase{"https://app.tilvo.example/", "https://app.tilvo.example/deep/path", true}));

INSTANTIATE_TEST_SUITE_P(
    WildcardDomain, UrlPatternMatch,
    testing::Values(MatchCase{"https://*.tilvo.example", "https://www.tilvo.example/", true},
                    MatchCase{"https://*.tilvo.example", "https://a.b.c.tilvo.example/x?y#z", true},
                    MatchCase{"https://*.tilvo.example", "https://tilvo.example/", false},
                    MatchCase{"https://*.tilvo.example", "https://eviltilvo.example/", false},
                    MatchCase{"https://*.tilvo.example", "https://www.tilvo.example.evil/", false},
                    MatchCase{"https://*.tilvo.example", "https://www.other.example/", false},
                    MatchCase{"https://*.tilvo.example", "http://www.tilvo.example/", false},
                    MatchCase{"https://*.tilvo.example", "https://www.tilvo.example:8443/", false},
                    // A page address whose user info spells the domain does not pass for it.
                    MatchCase{"https://*.tilvo.example", "https://x.tilvo.example@evil.example/",
                              false},
                    // Wildcards elsewhere in the host also take any run, dots included.
                    MatchCase{"https://a*z.tilvo.example", "https://a.b.z.tilvo.example/", true},
                    MatchCase{"https://a*z.tilvo.example", "https://az.tilvo.example/", true},
                    MatchCase{"https://a*z.tilvo.example", "https://a.b.tilvo.example/", false},
                    // Fixed text that needs IDNA is compared in its ASCII form.
                    MatchCase{"https://*.b\xC3\xBC\x63her.example",
                              "https://www.xn--bcher-kva.example/", true}));

struct RefusedCase {
  std::string_view pattern;
  std::string_view reason;  // a word the error must carry
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.pattern; }

class UrlPatternRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(UrlPatternRefused, RefusesAtCompileTimeNamingThePattern) {
  const RefusedCase& c = GetParam();
  const auto pattern = UrlPattern::compile(c.pattern);
  ASSERT_FALSE(pattern.has_value()) << c.pattern;
  std::string quoted_source = "\"";
  quoted_source += c.pattern;
  quoted_source += '"';
  EXPECT_NE(pattern.error().find(quoted_source), std::string::npos) << pattern.error();
  EXPECT_NE(pattern.error().find(c.reason), std::string::npos) << pattern.error();
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, UrlPatternRefused,
    testing::Values(RefusedCase{"https://(app|www).tilvo.example", "not supported"},
                    RefusedCase{"https://:sub.tilvo.example", "port"},
                    RefusedCase{"https://app.tilvo.example:port", "port"},
                    RefusedCase{"https://{app}?.tilvo.example", "not supported"},
                    RefusedCase{"https://app\\.tilvo.example", "not supported"},
                    RefusedCase{"https://app+.tilvo.example", "not supported"},
                    RefusedCase{"http{s}?://app.tilvo.example", "not supported"},
                    RefusedCase{"*://app.tilvo.example", "scheme"},
                    RefusedCase{"https://app.tilvo.example/app/*", "pathname"},
                    RefusedCase{"https://app.tilvo.example?standalone=1", "search"},
                    RefusedCase{"https://app.tilvo.example#top", "hash"},
                    RefusedCase{"https://me:*@app.tilvo.example", "username"},
                    RefusedCase{"https://app.tilvo.example:65536", "port"},
                    RefusedCase{"https://", "hostname"}, RefusedCase{"app.tilvo.example", "scheme"},
                    RefusedCase{"https://a b.example", "hostname"},
                    RefusedCase{"https://[::1]", "hostname"},
                    RefusedCase{"https://1.2.3.4.5", "hostname"},
                    RefusedCase{"https://app.tilvo.example:([0-9]+)", "not supported"}));

TEST(UrlPattern, KeepsItsSourceText) {
  EXPECT_EQ(compiled("https://*.tilvo.example").source(), "https://*.tilvo.example");
}

}  // namespace
}  // namespace fw::url
