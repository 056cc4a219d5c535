// Permission manifests and the command grant table that decides, for every page command,
// which windows and page origins may call it.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"
#include "url/url_pattern.h"

namespace fw::acl {

struct PermissionEntry {
  std::string identifier;
  std::optional<std::string> description;  // absent in every entry of this program
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  // scope, platforms and version are absent in every entry; not modelled.
  bool operator==(const PermissionEntry&) const = default;
};

struct PermissionSetEntry {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // member references, in order
  bool operator==(const PermissionSetEntry&) const = default;
};

struct PermissionManifest {
  std::optional<PermissionSetEntry> default_permission;
  std::map<std::string, PermissionEntry> permissions;         // by identifier, byte order
  std::map<std::string, PermissionSetEntry> permission_sets;  // named sets besides default
  bool operator==(const PermissionManifest&) const = default;
};

// Shell-style glob over a whole label: "*" matches any run; every other byte itself.
class LabelGlob {
 public:
  [[nodiscard]] static std::expected<LabelGlob, std::string> compile(std::string_view pattern);
  bool matches(std::string_view label) const;
  const std::string& source() const { return source_; }
  bool operator==(const LabelGlob& o) const { return source_ == o.source_; }

 private:
  std::string source_;
};

struct PageOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::optional<url::Url> url;  // set for Remote
  static PageOrigin local() { return {}; }
  static PageOrigin remote(url::Url u) { return {Kind::Remote, std::move(u)}; }
};

struct GrantOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::optional<url::UrlPattern> pattern;  // set for Remote
  bool operator==(const GrantOrigin& o) const {
    return kind == o.kind &&
           (pattern ? pattern->source() : "") == (o.pattern ? o.pattern->source() : "");
  }
};

struct CommandGrant {
  GrantOrigin origin;
  std::vector<LabelGlob> windows;
  std::vector<LabelGlob> webviews;
  std::optional<std::uint64_t> scope;
  bool operator==(const CommandGrant&) const = default;
};

struct CommandGrantTable {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, std::string> command_scopes;  // empty here
  std::map<std::string, std::string> global_scopes;     // empty here

  // The grants of `command` that admit the caller, in table order; nothing when none does.
  // They are the table's own, shared rather than copied: the table is immutable once built and
  // outlives every call.
  [[nodiscard]] std::optional<std::vector<const CommandGrant*>> find_grants(
      std::string_view command, std::string_view window_label, std::string_view webview_label,
      const PageOrigin& origin) const;
  bool operator==(const CommandGrantTable&) const = default;
};

struct RuntimeAuthority {
  std::map<std::string, PermissionManifest> manifests;  // by key, byte order
  CommandGrantTable grants;
  bool has_app_manifest = false;
  bool operator==(const RuntimeAuthority&) const = default;
};

// The refusal texts of the command road.
std::string not_allowed_text(std::string_view command);  // "Command NAME not allowed by ACL"
std::string not_found_text(std::string_view command);    // "Command NAME not found"

}  // namespace fw::acl
