// The command grant table: which windows and page origins may call which command.
#pragma once

#include <expected>
#include <map>
#include <string>

#include "acl/acl.h"

namespace tilvo {

// Resolves the granted permissions (the application's allow permissions and the "core" default
// set) through `manifests` into the table. Fails with a text naming what did not resolve or
// compile; with the built-in data it does not fail.
[[nodiscard]] std::expected<fw::acl::CommandGrantTable, std::string> build_grant_table(
    const std::map<std::string, fw::acl::PermissionManifest>& manifests);

}  // namespace tilvo
