/*
 * Checks the steps that build the sign-in hand-off address: a return path is cut down to one on
 * the site, then encoded with the ticket as query values on the caller's origin. session_url does
 * not clean the path itself, so callers run sanitize_next_path first.
 */
#include "shared-signin/src/url.h"

#include <gtest/gtest.h>

#include <string>

namespace tilvo::signin {
namespace {

TEST(PercentEncode, KeepsUnreservedBytesOnly) {
  struct Case {
    std::string in, out;
  };
  // The last row passes its length explicitly, because a plain literal would end at the zero byte.
  const Case cases[] = {
      {"", ""},         {"azAZ09-._~", "azAZ09-._~"}, {"&=?/+%", "%26%3D%3F%2F%2B%25"},
      {"a b", "a%20b"}, {"\xc3\xa9", "%C3%A9"},       {std::string("\0\xff", 2), "%00%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

TEST(SanitizeNextPath, NeverLeavesTheSite) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", "/"},
      {"://", "/"},
      {"https://evil.example", "/"},
      {"https://h.example?x=1", "/?x=1"},
      {"https://h.example#f", "/#f"},
      {"?a=1", "/?a=1"},
      {"//h/x", "/h/x"},
      {"https://h.example////x", "/x"},
      {"app/x", "/x"},
      {"  https://h.example/a/b?c=d#e \n", "/a/b?c=d#e"},
      {"https://app.tilvo.example/app/yq-korvane?standalone=1&sv=1.0.0.14",
       "/app/yq-korvane?standalone=1&sv=1.0.0.14"},
      {"/", "/"},
      {"//", "/"},
      {"https://a.example//evil.example/x", "/evil.example/x"},
      {"javascript://alert(1)/x", "/x"},
      {"\u3000/p\u00a0", "/p"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_next_path(c.in), c.out) << c.in;
}

TEST(SessionUrl, BuildsTheHandOffAddressOnTheCallersOrigin) {
  for (const std::string origin : {"https://app.tilvo.example", "https://other.example"}) {
    const SigninSettings settings{"example.tilvo.signin.v1", origin};
    // Encoding turns the inner & into %26, so sv stays part of next.
    EXPECT_EQ(session_url(settings, "t/k+1",
                          sanitize_next_path(
                              "https://app.tilvo.example/app/yq-korvane?standalone=1&sv=1.0.0.14")),
              origin +
                  "/api/sso/session?ticket=t%2Fk%2B1"
                  "&next=%2Fapp%2Fyq-korvane%3Fstandalone%3D1%26sv%3D1.0.0.14");
    EXPECT_EQ(session_url(settings, "", ""), origin + "/api/sso/session?ticket=&next=");
  }
}

}  // namespace
}  // namespace tilvo::signin
