/*
 * Checks how label globs and command grant tables decide which page in which window may call a
 * command. The helpers compile globs and URL patterns and build tables whose keys all carry the
 * same four grants; origins_of turns the grants a lookup returns into comparable names. The lookup
 * tests then vary the command key, the labels, the page origin and the grant lists, and the last
 * test pins the refusal texts.
 */
#include "acl/acl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fw::acl {
namespace {

constexpr const char* kApp = "https://app.maker.test";
constexpr const char* kOther = "https://www.maker.test";
constexpr const char* kWild = "https://*.maker.test";

LabelGlob glob(std::string_view text) {
  // Meant for globs that compile; refused ones are tested through LabelGlob::compile directly.
  auto g = LabelGlob::compile(text);
  EXPECT_TRUE(g.has_value()) << text;
  return *g;
}

GrantOrigin remote_origin(std::string_view pattern) {
  auto p = url::UrlPattern::compile(pattern);
  EXPECT_TRUE(p.has_value()) << pattern;
  return GrantOrigin{GrantOrigin::Kind::Remote, *p};
}

std::vector<LabelGlob> shell_windows() {
  // One exact label and two prefix globs, so a label such as "tilvo-game" matches none of them.
  return {glob("main"), glob("tilvo-battle-*"), glob("private-*")};
}

// The shape the program's own table has: one local grant and three remote ones.
std::vector<CommandGrant> four_grants() {
  return {
      CommandGrant{GrantOrigin{}, shell_windows(), {}, std::nullopt},
      CommandGrant{remote_origin(kApp), shell_windows(), {}, std::nullopt},
      CommandGrant{remote_origin(kOther), shell_windows(), {}, std::nullopt},
      CommandGrant{remote_origin(kWild), shell_windows(), {}, std::nullopt},
  };
}

CommandGrantTable table_with(std::initializer_list<std::string> keys) {
  CommandGrantTable t;
  for (const auto& k : keys) t.allowed[k] = four_grants();
  return t;
}

PageOrigin remote(std::string_view address) {
  auto u = url::Url::parse(address);
  EXPECT_TRUE(u.has_value()) << address;
  return PageOrigin::remote(*u);
}

// Which grants came back, named by their origin ("local" or the pattern source).
std::vector<std::string> origins_of(const std::optional<std::vector<const CommandGrant*>>& grants) {
  std::vector<std::string> out;
  // No answer and an empty list both come out empty here, so tests that must tell them apart check
  // has_value() as well.
  if (!grants) return out;
  for (const CommandGrant* g : *grants) {
    out.push_back(g->origin.kind == GrantOrigin::Kind::Local ? "local"
                                                             : g->origin.pattern->source());
  }
  return out;
}

TEST(LabelGlob, MatchesWholeLabel) {
  struct Case {
    const char* glob;
    const char* label;
    bool match;
  };
  // Globs match the whole label, case included. A star may stand for nothing, so "tilvo-battle-"
  // passes, while "tilvo-battle" lacks the literal dash. For a*b*c, "axxbyyc" gives the stars "xx"
  // and "yy"; "axxbyycd" has a "d" left over and "acb" has no "c" after its "b". "x-end-end"
  // passes only if the star can reach past the first "-end" and take "x-end".
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "MAIN", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"tilvo-battle-*", "tilvo-battle-", true},
      {"tilvo-battle-*", "tilvo-battle-7", true},
      {"tilvo-battle-*", "tilvo-battle-x-y-z", true},
      {"tilvo-battle-*", "Tilvo-battle-7", false},
      {"tilvo-battle-*", "battle-7", false},
      {"tilvo-battle-*", "tilvo-battle", false},
      {"private-*", "private-x", true},
      {"private-*", "private", false},
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyycd", false},
      {"a*b*c", "acb", false},
      {"*-end", "x-end-end", true},
      {"**x", "abx", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob(c.glob).matches(c.label), c.match) << c.glob << " vs " << c.label;
  }
}

TEST(LabelGlob, RefusesShellSyntaxItDoesNotImplement) {
  // Refused at compile time rather than matched literally, and the error must quote the whole
  // pattern.
  for (const char* text : {"tilvo-?", "private-[ab]", "a{b,c}", "x\\*"}) {
    auto g = LabelGlob::compile(text);
    ASSERT_FALSE(g.has_value()) << text;
    EXPECT_NE(g.error().find(text), std::string::npos) << g.error();
  }
  EXPECT_EQ(glob("main").source(), "main");
}

TEST(FindGrants, WindowLabelsDecide) {
  const auto table = table_with({"tts_speak"});
  const auto page = remote("https://app.maker.test/app/panel?standalone=1");
  struct Case {
    const char* window;
    bool pass;
  };
  const Case cases[] = {
      {"main", true},      {"tilvo-battle-", true},   {"tilvo-battle-7", true},
      {"private-x", true}, {"Tilvo-battle-7", false}, {"main2", false},
      {"MAIN", false},     {"battle-7", false},       {"tilvo-game", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // The same label serves as window and webview, but these grants list no webview globs, so the
    // window globs decide.
    const auto got = table.find_grants("tts_speak", c.window, c.window, page);
    EXPECT_EQ(got.has_value(), c.pass) << c.window;
    if (got) {
      // The page's host fits the exact app pattern and the wildcard, not the www or local grant.
      // All four share one window list, so an admitted label gets both matches.
      EXPECT_EQ(origins_of(got), (std::vector<std::string>{kApp, kWild})) << c.window;
    }
  }
}

TEST(FindGrants, RemoteOriginsByPattern) {
  const auto table = table_with({"plugin:event|listen"});
  struct Case {
    const char* address;
    std::vector<std::string> grants;
  };
  // Path, query and fragment do not count, and port 443 is the https default, so it equals no port
  // while 8443 differs. The wildcard covers one or more labels: "shop" and "a.b.c" pass, the bare
  // maker.test does not. evilmaker.test lacks the dot before "maker", and the evil.test host has
  // the name only in its middle.
  const Case cases[] = {
      {"https://app.maker.test/", {kApp, kWild}},
      {"https://app.maker.test/any/path?q=1#frag", {kApp, kWild}},
      {"https://app.maker.test:443/x", {kApp, kWild}},
      {"https://www.maker.test/", {kOther, kWild}},
      {"https://shop.maker.test/", {kWild}},
      {"https://a.b.c.maker.test/deep", {kWild}},
      {"http://app.maker.test/", {}},
      {"https://app.maker.test:8443/", {}},
      {"https://maker.test/", {}},
      {"https://evilmaker.test/", {}},
      {"https://app.maker.test.evil.test/", {}},
      {"https://other.test/", {}},
      {"wss://app.maker.test/", {}},
  };
  for (const auto& c : cases) {
    const auto got = table.find_grants("plugin:event|listen", "main", "main", remote(c.address));
    // A miss must be an empty optional, not a present but empty list.
    EXPECT_EQ(got.has_value(), !c.grants.empty()) << c.address;
    EXPECT_EQ(origins_of(got), c.grants) << c.address;
  }
}

TEST(FindGrants, LocalPagesOnlyMatchTheLocalGrant) {
  const auto table = table_with({"tilvo_app_ready"});
  EXPECT_EQ(origins_of(table.find_grants("tilvo_app_ready", "main", "main", PageOrigin::local())),
            std::vector<std::string>{"local"});
  EXPECT_FALSE(
      table.find_grants("tilvo_app_ready", "tilvo-game", "tilvo-game", PageOrigin::local()));

  // A table with only a local grant admits no remote page, and the reverse.
  CommandGrantTable local_only;
  local_only.allowed["c"] = {CommandGrant{GrantOrigin{}, shell_windows(), {}, std::nullopt}};
  EXPECT_FALSE(local_only.find_grants("c", "main", "main", remote("https://app.maker.test/")));
  CommandGrantTable remote_only;
  remote_only.allowed["c"] = {CommandGrant{remote_origin(kApp), shell_windows(), {}, std::nullopt}};
  EXPECT_FALSE(remote_only.find_grants("c", "main", "main", PageOrigin::local()));
  // A remote page kind without an address admits nothing.
  EXPECT_FALSE(remote_only.find_grants("c", "main", "main",
                                       PageOrigin{PageOrigin::Kind::Remote, std::nullopt}));
}

TEST(FindGrants, WebviewGlobsAlsoAdmit) {
  CommandGrantTable t;
  // Either label is enough: "main" fits the window glob, "side-1" the webview glob, and "other" in
  // both places fits neither.
  t.allowed["c"] = {CommandGrant{remote_origin(kApp), {glob("main")}, {glob("side-*")}, 7}};
  const auto page = remote("https://app.maker.test/");
  EXPECT_TRUE(t.find_grants("c", "main", "other", page));
  EXPECT_TRUE(t.find_grants("c", "other", "side-1", page));
  EXPECT_FALSE(t.find_grants("c", "other", "other", page));
  // The grant travels whole, scope included.
  EXPECT_EQ(t.find_grants("c", "main", "x", page)->front()->scope, 7u);
}

TEST(FindGrants, GrantsWithoutLabelsAdmitNoWindow) {
  CommandGrantTable t;
  // The local origin fits the page, so the refusal comes from the empty label lists, which match
  // nothing rather than everything.
  t.allowed["c"] = {CommandGrant{GrantOrigin{}, {}, {}, std::nullopt}};
  EXPECT_FALSE(t.find_grants("c", "main", "main", PageOrigin::local()));
}

TEST(FindGrants, DenyWins) {
  auto t = table_with({"tts_speak", "tts_stop"});
  // Denies with the same four grants that allow, so both the remote and the local page are
  // refused. "tts_stop" stays callable because a denial holds for its own key.
  t.denied["tts_speak"] = four_grants();
  const auto page = remote("https://app.maker.test/");
  EXPECT_FALSE(t.find_grants("tts_speak", "main", "main", page));
  EXPECT_FALSE(t.find_grants("tts_speak", "main", "main", PageOrigin::local()));
  EXPECT_TRUE(t.find_grants("tts_stop", "main", "main", page));
}

TEST(FindGrants, KeysCompareExactly) {
  const auto t = table_with({"tts_speak", "plugin:window|title"});
  const auto page = remote("https://app.maker.test/");
  // Near misses in case, trailing space, separator or plugin prefix; none may be normalised into a
  // match.
  for (const char* name : {"TTS_SPEAK", "tts_speak ", "tts-speak", "", "plugin:window|set_title",
                           "plugin:window|TITLE", "window|title", "title"}) {
    EXPECT_FALSE(t.find_grants(name, "main", "main", page)) << name;
  }
  EXPECT_TRUE(t.find_grants("plugin:window|title", "main", "main", page));
}

TEST(FindGrants, KeepsTableOrder) {
  CommandGrantTable t;
  // The first and third grants match; the second fails on origin and on label. Scopes 1 and 3 must
  // come back in table order, so the wildcard stays ahead of the more specific pattern.
  t.allowed["c"] = {
      CommandGrant{remote_origin(kWild), {glob("main")}, {}, 1},
      CommandGrant{remote_origin(kOther), {glob("nope")}, {}, 2},
      CommandGrant{remote_origin(kApp), {glob("m*")}, {}, 3},
  };
  const auto got = t.find_grants("c", "main", "main", remote("https://app.maker.test/"));
  // ASSERT rather than EXPECT, since the lines below dereference and index the list.
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0]->scope, 1u);
  EXPECT_EQ((*got)[1]->scope, 3u);
}

TEST(RefusalTexts, NameTheCommandAsSent) {
  EXPECT_EQ(not_allowed_text("plugin:window|set_title"),
            "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(not_allowed_text("TTS_SPEAK"), "Command TTS_SPEAK not allowed by ACL");
  EXPECT_EQ(not_found_text("zuvo_devtools"), "Command zuvo_devtools not found");
}

}  // namespace
}  // namespace fw::acl
