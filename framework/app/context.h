// The application context: everything about the application fixed at build time, handed to
// the application builder once.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "acl/acl.h"

namespace fw {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
  std::string build;
  // Semantic Versioning 2.0.0: major.minor.patch[-pre][+build].
  [[nodiscard]] static std::expected<SemVer, std::string> parse(std::string_view text);
  bool operator==(const SemVer&) const = default;
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // top-down, 4 bytes a pixel
  bool operator==(const Icon&) const = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
  bool operator==(const PackageInfo&) const = default;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> publisher;
  std::string frontend_dist;
  std::vector<std::string> windows;  // declared windows: none in this program
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool with_global_page_api = false;
  std::vector<std::string> bundle_icons;
  std::map<std::string, std::string> plugins;
  bool operator==(const Config&) const = default;
};

// Embedded front-end files, served on the framework's local origin.
class Assets {
 public:
  virtual ~Assets() = default;
  // The file's bytes (decompressed), or nothing for a path not in the table.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;
  // Every (path, stored bytes) pair.
  virtual std::vector<std::pair<std::string, std::span<const std::uint8_t>>> iter() const = 0;
  // Content-security hashes: global, and of one page.
  virtual std::vector<std::string> csp_hashes(std::string_view page_path) const = 0;
  virtual void setup() {}
};

struct AppContext {
  Config config;
  std::unique_ptr<Assets> assets;
  Icon default_window_icon;
  PackageInfo package_info;
  acl::RuntimeAuthority authority;
  std::vector<std::string> page_api_scripts;  // global page API scripts, added to every page
};

// The framework's own global page API script (defines window.__SHELL__).
const std::string& global_page_api_script();

// Name and version of this framework, as the app set's framework_version reports.
inline constexpr const char kFrameworkVersion[] = "0.1.0";

}  // namespace fw
