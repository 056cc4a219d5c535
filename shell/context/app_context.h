// The application context compiled into the program: configuration, identity, the default
// window icon, the embedded page and the permission data.
#pragma once

#include "app/context.h"
#include "context/embedded_assets.h"

namespace tilvo {

using ShellConfig = fw::Config;
using PackageIdentity = fw::PackageInfo;

inline constexpr const char kProductName[] = "Tilvo-yq-korvane";
inline constexpr const char kVersionText[] = "1.0.0";

ShellConfig shell_config();
// Fails with the parse error of the version text.
[[nodiscard]] std::expected<PackageIdentity, std::string> package_identity();
// 16 x 16, top-down RGBA.
fw::Icon default_window_icon();

// Builds the whole context around `assets`. A built-in text that does not parse ends the
// process with the parse error on the standard error stream.
fw::AppContext build_app_context(EmbeddedAssetTable assets);
fw::AppContext build_app_context();

}  // namespace tilvo
