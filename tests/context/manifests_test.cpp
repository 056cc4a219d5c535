#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "context/permissions.h"

namespace tilvo {
namespace {

using fw::acl::PermissionManifest;

TEST(Permissions, IdentifierRule) {
  struct Case {
    const char* prefix;
    const char* command;
    const char* id;
  };
  const Case cases[] = {
      {"allow-", "tilvo_signin_forget_here", "allow-tilvo-signin-forget-here"},
      {"deny-", "tts_speak", "deny-tts-speak"},
      {"allow-", "set_as_help_menu_for_nsapp", "allow-set-as-help-menu-for-nsapp"},
      {"allow-", "new", "allow-new"},
      {"allow-", "Mixed_Case2", "allow-Mixed-Case2"},
  };
  for (const auto& c : cases) EXPECT_EQ(permission_identifier(c.prefix, c.command), c.id);
}

TEST(Permissions, ManifestKeysInByteOrder) {
  const auto manifests = build_manifests();
  std::vector<std::string> keys;
  for (const auto& [k, _] : manifests) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                      "core:path", "core:resources", "core:tray", "core:webview", "core:window"}));
}

TEST(Permissions, ApplicationManifest) {
  const PermissionManifest m = app_manifest();
  EXPECT_FALSE(m.default_permission);
  EXPECT_TRUE(m.permission_sets.empty());
  ASSERT_EQ(app_commands().size(), 20u);
  EXPECT_EQ(m.permissions.size(), 40u);
  for (const auto c : app_commands()) {
    const std::string cmd(c);
    const auto& allow = m.permissions.at(permission_identifier("allow-", c));
    EXPECT_EQ(allow.commands_allow, std::vector<std::string>{cmd});
    EXPECT_TRUE(allow.commands_deny.empty());
    const auto& deny = m.permissions.at(permission_identifier("deny-", c));
    EXPECT_TRUE(deny.commands_allow.empty());
    EXPECT_EQ(deny.commands_deny, std::vector<std::string>{cmd});
  }
  for (const auto& [id, entry] : m.permissions) {
    EXPECT_EQ(id, entry.identifier);
    EXPECT_FALSE(entry.description) << id;
  }
  // Spelled without the prefix, or with underscores, an identifier finds nothing.
  for (const char* id : {"tilvo-app-ready", "allow-tilvo_app_ready", "allow_tilvo_app_ready",
                         "tilvo_app_ready", "ALLOW-tts-speak"}) {
    EXPECT_FALSE(m.permissions.contains(id)) << id;
  }
  EXPECT_TRUE(m.permissions.contains("allow-tilvo-signin-forget-here"));
  EXPECT_TRUE(m.permissions.contains("deny-zuvo-private-window"));
  EXPECT_EQ(build_manifests().at("__app-acl__"), m);
}

TEST(Permissions, CoreManifestShapes) {
  const auto manifests = build_manifests();
  struct Case {
    const char* key;
    std::size_t commands;
    std::size_t defaults;
  };
  const Case cases[] = {
      {"core", 0, 9},           {"core:app", 15, 8},   {"core:event", 4, 4},
      {"core:image", 5, 5},     {"core:menu", 22, 22}, {"core:path", 8, 8},
      {"core:resources", 1, 1}, {"core:tray", 12, 12}, {"core:webview", 18, 4},
      {"core:window", 78, 28},
  };
  std::size_t total = 0;
  for (const auto& c : cases) {
    const auto& m = manifests.at(c.key);
    EXPECT_EQ(m.permissions.size(), 2 * c.commands) << c.key;
    ASSERT_TRUE(m.default_permission) << c.key;
    EXPECT_EQ(m.default_permission->identifier, "default");
    EXPECT_EQ(m.default_permission->description, "");
    EXPECT_EQ(m.default_permission->permissions.size(), c.defaults) << c.key;
    EXPECT_TRUE(m.permission_sets.empty());
    total += m.permissions.size();

    std::size_t allows = 0;
    for (const auto& [id, e] : m.permissions) {
      EXPECT_EQ(id, e.identifier);
      EXPECT_FALSE(e.description) << id;
      // Each permission names exactly one command, by the identifier rule.
      ASSERT_EQ(e.commands_allow.size() + e.commands_deny.size(), 1u) << id;
      if (!e.commands_allow.empty()) {
        ++allows;
        EXPECT_EQ(id, permission_identifier("allow-", e.commands_allow[0]));
      } else {
        EXPECT_EQ(id, permission_identifier("deny-", e.commands_deny[0]));
      }
    }
    EXPECT_EQ(allows, c.commands) << c.key;
    // Set defaults name allow permissions of the same manifest, each once.
    if (std::string(c.key) != "core") {
      const auto& members = m.default_permission->permissions;
      EXPECT_EQ(std::set<std::string>(members.begin(), members.end()).size(), members.size());
      for (const auto& member : members) {
        EXPECT_TRUE(member.starts_with("allow-")) << member;
        EXPECT_TRUE(m.permissions.contains(member)) << c.key << " " << member;
      }
    }
  }
  EXPECT_EQ(total, 326u);
}

TEST(Permissions, DefaultSetOrders) {
  const auto manifests = build_manifests();
  const auto members = [&](const char* key) {
    return manifests.at(key).default_permission->permissions;
  };
  EXPECT_EQ(members("core"),
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(members("core:path"),
            (std::vector<std::string>{"allow-resolve-directory", "allow-resolve", "allow-normalize",
                                      "allow-join", "allow-dirname", "allow-extname",
                                      "allow-basename", "allow-is-absolute"}));
  EXPECT_EQ(members("core:event"), (std::vector<std::string>{"allow-listen", "allow-unlisten",
                                                             "allow-emit", "allow-emit-to"}));
  EXPECT_EQ(
      members("core:app"),
      (std::vector<std::string>{"allow-version", "allow-name", "allow-framework-version",
                                "allow-identifier", "allow-bundle-type", "allow-register-listener",
                                "allow-remove-listener", "allow-supports-multiple-windows"}));
  EXPECT_EQ(members("core:webview"),
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position",
                                      "allow-webview-size", "allow-internal-toggle-devtools"}));
  const auto window = members("core:window");
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  EXPECT_EQ(members("core:menu").back(), "allow-set-icon");
  EXPECT_EQ(members("core:tray").back(), "allow-set-show-menu-on-left-click");
  EXPECT_EQ(members("core:resources"), std::vector<std::string>{"allow-close"});
  // The "core" manifest declares nothing itself.
  EXPECT_TRUE(manifests.at("core").permissions.empty());
}

TEST(Permissions, WhatTheWindowDefaultLeavesOut) {
  const auto manifests = build_manifests();
  const auto& window = manifests.at("core:window");
  const auto& members = window.default_permission->permissions;
  for (const char* left_out :
       {"allow-close", "allow-set-title", "allow-maximize", "allow-toggle-maximize",
        "allow-unmaximize", "allow-create", "allow-set-icon", "allow-show", "allow-hide"}) {
    EXPECT_TRUE(window.permissions.contains(left_out)) << left_out;
    EXPECT_EQ(std::ranges::count(members, left_out), 0) << left_out;
  }
  // No default member of the window set begins with "set_".
  for (const auto& m : members) EXPECT_FALSE(m.starts_with("allow-set-")) << m;
  // The same identifier lives in several manifests, each allowing its own set's command.
  for (const char* key : {"core:image", "core:menu", "core:tray"}) {
    EXPECT_EQ(manifests.at(key).permissions.at("allow-new").commands_allow,
              std::vector<std::string>{"new"});
  }
}

}  // namespace
}  // namespace tilvo
