// The installer update's rules that need no files or processes: the installer name, the
// percent and the progress payload, how an installer is started, and paths as text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tilvo {

struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = -1;
};

namespace update {

inline constexpr std::size_t kMaxNameBytes = 128;
inline constexpr const char* kBadName = "bad installer name";
inline constexpr const char* kUnsupportedKind = "unsupported installer kind";

// The file name for a page's `filename`: its last piece after "/" and "\", only A-Z, a-z,
// 0-9, "-", "." and "_" kept, dots removed at both ends; it must be 1 to 128 bytes long and end
// in ".exe", ".msi", ".appimage" or ".deb" (any letter case), and keeps its own case.
[[nodiscard]] std::expected<std::string, std::string> installer_name(std::string_view filename);

// -1 for an unknown total, else received / total * 100 rounded half away from zero, at most 100.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);

// Compact JSON with the keys in the order received, total, percent.
std::string progress_json(const UpdateProgress& progress);

// A program to start: by name through PATH, or the file itself, with its arguments.
struct InstallerStart {
  std::string program;
  std::vector<std::string> args;
};

// How the installer at `path` is started, chosen by the lower-cased end of the whole path:
// ".exe"/".msi" through `cmd /C start "" PATH /S /UPDATE /R`, ".appimage" directly, anything
// else (and a path that is not UTF-8) through `xdg-open PATH`.
InstallerStart installer_start(const std::filesystem::path& path);

// A path's bytes as UTF-8 text, malformed sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace update
}  // namespace tilvo
