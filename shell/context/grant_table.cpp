/*
 * Turns the permission manifests into a table from command key to the grants that admit it.
 * build_grant_table collects the keys in two ways: application commands are found through their
 * allow permissions and keep their bare names, while core_keys follows the "core" default set into
 * each member set and adds a plugin prefix. A failed lookup or pattern travels up as an error
 * text. The table is filled last, once all keys and grants have resolved, so a partial one is not
 * returned.
 */
#include "context/grant_table.h"

#include <string_view>
#include <vector>

#include "build_settings.h"
#include "context/permissions.h"

namespace tilvo {

namespace {

using fw::acl::CommandGrant;
using fw::acl::CommandGrantTable;
using fw::acl::GrantOrigin;
using fw::acl::LabelGlob;
using fw::acl::PermissionManifest;
using Manifests = std::map<std::string, PermissionManifest>;

constexpr std::string_view kDefaultSuffix = ":default";
constexpr std::string_view kCorePrefix = "core:";

// The window labels every grant admits.
constexpr const char* kGrantedWindows[] = {"main", "tilvo-battle-*", "private-*"};

// The remote origins of the grants, in table order: the application host, the second host of
// the service and any host under the maker's domain.
std::vector<std::string> granted_remote_patterns() {
  return {std::string("https://") + build::kAppHost, std::string("https://") + build::kOtherHost,
          std::string("https://*.") + build::kMakerDomain};
}

std::expected<const PermissionManifest*, std::string> manifest_at(const Manifests& manifests,
                                                                  const std::string& key) {
  const auto it = manifests.find(key);
  if (it == manifests.end()) return std::unexpected("no permission manifest \"" + key + "\"");
  // Points into the caller's map, so the result is valid only while that entry exists.
  return &it->second;
}

// The commands a permission of `manifest` allows.
std::expected<std::vector<std::string>, std::string> allowed_by(const PermissionManifest& manifest,
                                                                const std::string& key,
                                                                const std::string& id) {
  const auto it = manifest.permissions.find(id);
  if (it == manifest.permissions.end()) {
    return std::unexpected("no permission \"" + id + "\" in \"" + key + "\"");
  }
  return it->second.commands_allow;
}

std::expected<std::vector<CommandGrant>, std::string> four_grants() {
  std::vector<LabelGlob> windows;
  // Under the whole-text wildcard rule "private-*" admits "private-2" and even "private-", but not
  // "private"; "main" admits just itself. One label that does not compile fails the whole build.
  for (const char* label : kGrantedWindows) {
    auto glob = LabelGlob::compile(label);
    if (!glob) return std::unexpected(glob.error());
    windows.push_back(std::move(*glob));
  }
  std::vector<CommandGrant> grants;
  // This first grant has a default origin and no URL pattern; the three remote patterns follow,
  // which makes four. `windows` is copied each time because the next grant needs it again.
  grants.push_back(CommandGrant{GrantOrigin{}, windows, {}, std::nullopt});
  for (const auto& source : granted_remote_patterns()) {
    auto pattern = fw::url::UrlPattern::compile(source);
    if (!pattern) return std::unexpected(pattern.error());
    grants.push_back(CommandGrant{
        GrantOrigin{GrantOrigin::Kind::Remote, std::move(*pattern)}, windows, {}, std::nullopt});
  }
  return grants;
}

// The framework command keys of the "core" default set: "plugin:" + set + "|" + command.
std::expected<std::vector<std::string>, std::string> core_keys(const Manifests& manifests) {
  const auto core = manifest_at(manifests, "core");
  if (!core) return std::unexpected(core.error());
  if (!(*core)->default_permission) return std::unexpected("\"core\" has no default set");

  std::vector<std::string> keys;
  for (const auto& member : (*core)->default_permission->permissions) {
    std::string_view ref = member;
    // The cuts below depend on this shape. "core:path:default" loses its suffix to give the
    // manifest key "core:path", then its prefix to give the set name "path", so the command "join"
    // ends up as "plugin:path|join".
    if (!ref.ends_with(kDefaultSuffix) || !ref.starts_with(kCorePrefix)) {
      return std::unexpected("unexpected member \"" + member + "\" of the \"core\" default set");
    }
    const std::string key(ref.substr(0, ref.size() - kDefaultSuffix.size()));
    const std::string set_name = key.substr(kCorePrefix.size());
    const auto set = manifest_at(manifests, key);
    if (!set) return std::unexpected(set.error());
    if (!(*set)->default_permission) return std::unexpected("\"" + key + "\" has no default set");
    for (const auto& id : (*set)->default_permission->permissions) {
      auto commands = allowed_by(**set, key, id);
      if (!commands) return std::unexpected(commands.error());
      for (const auto& c : *commands) keys.push_back("plugin:" + set_name + "|" + c);
    }
  }
  return keys;
}

}  // namespace

std::expected<CommandGrantTable, std::string> build_grant_table(const Manifests& manifests) {
  const std::string app_key(kAppManifestKey);
  const auto app = manifest_at(manifests, app_key);
  if (!app) return std::unexpected(app.error());

  std::vector<std::string> keys;
  // The lookup uses the dashed identifier, but the key comes from the entry's own command list:
  // "tts_stop" is found under "allow-tts-stop" and enters the table as "tts_stop".
  for (const auto c : app_commands()) {
    auto commands = allowed_by(**app, app_key, permission_identifier("allow-", c));
    if (!commands) return std::unexpected(commands.error());
    keys.insert(keys.end(), commands->begin(), commands->end());
  }
  auto framework_keys = core_keys(manifests);
  if (!framework_keys) return std::unexpected(framework_keys.error());
  keys.insert(keys.end(), framework_keys->begin(), framework_keys->end());

  // Every key carries the same grants: compiled once, copied into each entry.
  const auto grants = four_grants();
  if (!grants) return std::unexpected(grants.error());
  CommandGrantTable table;
  // A key that occurs twice is harmless, because the second assignment stores equal grants.
  for (const auto& key : keys) table.allowed.insert_or_assign(key, *grants);
  return table;
}

}  // namespace tilvo
