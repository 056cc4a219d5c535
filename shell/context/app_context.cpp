/*
 * Puts configuration, identity, window icon, embedded page and permission data together into one
 * fw::AppContext. The order matters for permissions: the manifests go into the context first, and
 * the grant table is then resolved from that stored map. Helpers that can fail return an error
 * text, and build_app_context passes it to fail, which ends the process, so a caller gets a
 * complete context or none.
 */
#include "context/app_context.h"

#include <memory>

#include "build_settings.h"
#include "context/grant_table.h"
#include "context/permissions.h"
#include "runtime/fatal.h"

extern const char window_icon_16_rgba[];
extern const std::size_t window_icon_16_rgba_size;

namespace tilvo {

namespace {

constexpr const char* kBundleIcons[] = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png",
                                        "icon.ico"};

[[noreturn]] void fail(const std::string& what) {
  fw::fatal("failed to build the application context: " + what);
}

}  // namespace

ShellConfig shell_config() {
  ShellConfig config;
  config.product_name = kProductName;
  config.version = kVersionText;
  config.identifier = build::kIdentifier;
  config.frontend_dist = "../dist-stub";
  // No policy is set in either field, which agrees with EmbeddedAssetTable::csp_hashes returning
  // no hashes.
  config.csp = std::nullopt;
  config.dev_csp = std::nullopt;
  config.freeze_prototype = false;
  config.with_global_page_api = true;
  // These are joined path texts; no file is opened here, so a missing icon goes unnoticed at this
  // point.
  for (const char* name : kBundleIcons) {
    config.bundle_icons.push_back(std::string(TILVO_ICON_DIR) + "/" + name);
  }
  return config;
}

std::expected<PackageIdentity, std::string> package_identity() {
  auto version = fw::SemVer::parse(kVersionText);
  if (!version) return std::unexpected(version.error());
  return PackageIdentity{kProductName, std::move(*version), "Tilvo",
                         "Tilvo desktop standalone \u2014 yq-korvane", "tilvo_yq_korvane"};
}

fw::Icon default_window_icon() {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(window_icon_16_rgba);
  // The vector copies the pixels. At four bytes a pixel the array holds 16 * 16 * 4 = 1024 bytes,
  // so a picture of another size needs both dimensions changed too.
  return fw::Icon{16, 16, std::vector<std::uint8_t>(bytes, bytes + window_icon_16_rgba_size)};
}

fw::AppContext build_app_context(EmbeddedAssetTable assets) {
  fw::AppContext context;
  context.config = shell_config();
  context.assets = std::make_unique<EmbeddedAssetTable>(std::move(assets));
  context.default_window_icon = default_window_icon();

  auto identity = package_identity();
  if (!identity) fail(identity.error());
  context.package_info = std::move(*identity);

  context.authority.manifests = build_manifests();
  auto grants = build_grant_table(context.authority.manifests);
  if (!grants) fail(grants.error());
  context.authority.grants = std::move(*grants);
  context.authority.has_app_manifest = true;
  // The framework adds its own page API when the configuration asks for it; nothing extra here.
  return context;
}

fw::AppContext build_app_context() { return build_app_context(EmbeddedAssetTable{}); }

}  // namespace tilvo
