#include "context/grant_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "build_settings.h"
#include "context/permissions.h"

namespace tilvo {
namespace {

using fw::acl::CommandGrantTable;
using fw::acl::GrantOrigin;
using fw::acl::PageOrigin;

// The table's keys as the permission table lists them, per set.
std::set<std::string> expected_keys() {
  const std::vector<std::pair<std::string, std::vector<std::string>>> sets = {
      {"",
       {"tilvo_app_ready",
        "tilvo_gate_open",
        "tilvo_gate_show",
        "tilvo_open_app_window",
        "tilvo_open_window",
        "tilvo_signin_forget",
        "tilvo_signin_forget_here",
        "tilvo_signin_mint",
        "tilvo_signin_share",
        "tilvo_signin_state",
        "tilvo_update_begin",
        "tilvo_update_chunk",
        "tilvo_update_install",
        "tilvo_window_ctl",
        "tts_available",
        "tts_speak",
        "tts_stop",
        "zuvo_devtools",
        "zuvo_private_window",
        "zuvo_set_options"}},
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "framework_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  std::set<std::string> keys;
  for (const auto& [set, commands] : sets) {
    for (const auto& c : commands) keys.insert(set.empty() ? c : "plugin:" + set + "|" + c);
  }
  return keys;
}

CommandGrantTable table() {
  auto t = build_grant_table(build_manifests());
  EXPECT_TRUE(t.has_value()) << t.error();
  return *t;
}

PageOrigin remote(const std::string& address) {
  auto u = fw::url::Url::parse(address);
  EXPECT_TRUE(u.has_value()) << address;
  return PageOrigin::remote(*u);
}

const std::string kAppHost = build::kAppHost;

TEST(GrantTable, KeysAreTheGrantedCommands) {
  const auto t = table();
  std::set<std::string> keys;
  for (const auto& [k, _] : t.allowed) keys.insert(k);
  EXPECT_EQ(keys.size(), 112u);
  EXPECT_EQ(std::ranges::count_if(keys, [](const auto& k) { return k.starts_with("plugin:"); }),
            92);
  EXPECT_EQ(keys, expected_keys());
  EXPECT_TRUE(t.denied.empty());
  EXPECT_TRUE(t.command_scopes.empty());
  EXPECT_TRUE(t.global_scopes.empty());
}

TEST(GrantTable, EveryKeyCarriesTheSameFourGrants) {
  const auto t = table();
  const std::vector<std::string> windows = {"main", "tilvo-battle-*", "private-*"};
  const std::vector<std::string> remotes = {"https://" + kAppHost,
                                            std::string("https://") + build::kOtherHost,
                                            std::string("https://*.") + build::kMakerDomain};
  for (const auto& [key, grants] : t.allowed) {
    ASSERT_EQ(grants.size(), 4u) << key;
    EXPECT_EQ(grants[0].origin.kind, GrantOrigin::Kind::Local) << key;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto& g = grants[i];
      if (i > 0) {
        ASSERT_EQ(g.origin.kind, GrantOrigin::Kind::Remote);
        EXPECT_EQ(g.origin.pattern->source(), remotes[i - 1]) << key;
      }
      std::vector<std::string> labels;
      for (const auto& w : g.windows) labels.push_back(w.source());
      EXPECT_EQ(labels, windows) << key;
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_FALSE(g.scope);
    }
    EXPECT_EQ(grants, t.allowed.begin()->second);
  }
}

// Each key goes back to a granted allow permission: the application's own, or a member of a
// set default that the "core" default set names.
TEST(GrantTable, EveryKeyResolvesToAGrantedPermission) {
  const auto manifests = build_manifests();
  const auto& core = manifests.at("core").default_permission->permissions;
  for (const auto& [key, _] : table().allowed) {
    if (!key.starts_with("plugin:")) {
      const auto& e =
          manifests.at("__app-acl__").permissions.at(permission_identifier("allow-", key));
      EXPECT_EQ(e.commands_allow, std::vector<std::string>{key});
      continue;
    }
    const auto bar = key.find('|');
    ASSERT_NE(bar, std::string::npos) << key;
    const std::string set = key.substr(7, bar - 7), command = key.substr(bar + 1);
    const std::string manifest_key = "core:" + set;
    EXPECT_EQ(std::ranges::count(core, manifest_key + ":default"), 1) << key;
    const auto& m = manifests.at(manifest_key);
    const auto id = permission_identifier("allow-", command);
    EXPECT_EQ(std::ranges::count(m.default_permission->permissions, id), 1) << key;
    EXPECT_EQ(m.permissions.at(id).commands_allow, std::vector<std::string>{command}) << key;
  }
}

TEST(GrantTable, MainOnTheAppHostPassesEveryCommand) {
  const auto t = table();
  const auto page = remote("https://" + kAppHost + "/app/yq-korvane?standalone=1&sv=1.0.0.14");
  for (const auto& [key, _] : t.allowed) {
    EXPECT_TRUE(t.find_grants(key, "main", "main", page)) << key;
    EXPECT_TRUE(t.find_grants(key, "main", "main", PageOrigin::local())) << key;
    EXPECT_FALSE(t.find_grants(key, "tilvo-game", "tilvo-game", page)) << key;
    EXPECT_FALSE(t.find_grants(key, "tilvo-game", "tilvo-game", PageOrigin::local())) << key;
  }
}

TEST(GrantTable, CallsTheTableRefuses) {
  const auto t = table();
  const auto page = remote("https://" + kAppHost + "/");
  for (const char* key :
       {"plugin:window|set_title", "plugin:window|close", "plugin:window|set_icon",
        "plugin:window|toggle_maximize", "plugin:window|maximize", "plugin:window|unmaximize",
        "plugin:window|create", "plugin:webview|create_webview_window", "plugin:app|app_hide",
        "plugin:app|default_window_icon", "TTS_SPEAK", "tilvo_unknown", "plugin:core|name"}) {
    EXPECT_FALSE(t.find_grants(key, "main", "main", page)) << key;
  }
  for (const char* key : {"plugin:tray|set_title", "plugin:tray|set_icon", "plugin:menu|set_icon",
                          "plugin:resources|close", "plugin:menu|is_enabled",
                          "plugin:window|is_enabled", "plugin:event|listen", "zuvo_devtools"}) {
    EXPECT_TRUE(t.find_grants(key, "main", "main", page)) << key;
  }
}

TEST(GrantTable, OriginsOfTheMakersSites) {
  const auto t = table();
  struct Case {
    std::string address;
    std::size_t grants;  // remote grants that admit the page
  };
  const std::string domain = build::kMakerDomain;
  const Case cases[] = {
      {"https://" + kAppHost + "/other/path?x=1#y", 2},
      {"https://" + kAppHost + ":443/", 2},
      {std::string("https://") + build::kOtherHost + "/", 2},
      {"https://shop." + domain + "/", 1},
      {"https://a.b." + domain + "/", 1},
      {"http://" + kAppHost + "/", 0},
      {"https://" + kAppHost + ":8443/", 0},
      {"https://" + domain + "/", 0},
      {"https://other.invalid/", 0},
  };
  for (const auto& c : cases) {
    const auto got = t.find_grants("tts_speak", "main", "main", remote(c.address));
    EXPECT_EQ(got ? got->size() : 0u, c.grants) << c.address;
  }
}

TEST(GrantTable, FailsOnDataThatDoesNotResolve) {
  auto manifests = build_manifests();
  manifests.at("core:path").permissions.erase("allow-join");
  auto t = build_grant_table(manifests);
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().find("allow-join"), std::string::npos) << t.error();

  manifests = build_manifests();
  manifests.erase("core:tray");
  t = build_grant_table(manifests);
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().find("core:tray"), std::string::npos) << t.error();
}

}  // namespace
}  // namespace tilvo
