// The permission manifests compiled into the program: the application's own manifest and the
// ten manifests of the framework's core command sets.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "acl/acl.h"

namespace tilvo {

// Manifest key of the application's own permissions.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// "allow-" or "deny-" + the command with every "_" turned into "-".
std::string permission_identifier(std::string_view prefix, std::string_view command);

// The application's page commands, in the order the manifest is filled.
std::span<const std::string_view> app_commands();

// The application's manifest: an allow and a deny permission for every command, no default set.
fw::acl::PermissionManifest app_manifest();

// Every manifest of the context, by key: the application's and the ten core ones.
std::map<std::string, fw::acl::PermissionManifest> build_manifests();

}  // namespace tilvo
