// The installer download on disk: the private "tilvo-update" folder, the slot's file, chunk
// appends and the checks and start of the installer. No framework here, so the whole road
// runs in tests with real files and stand-in programs.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "main/commands/update/update_commands.h"
#include "main/commands/update/update_rules.h"

namespace tilvo::update {

inline constexpr const char* kFolderName = "tilvo-update";
inline constexpr const char* kNoDownload = "no download in progress";
inline constexpr const char* kIncomplete = "incomplete download";
inline constexpr const char* kSizeMismatch = "size mismatch";
inline constexpr const char* kStartFailed = "Failed to start installer: ";

// Starts a new download: makes (or truncates) the named file in `temp`/"tilvo-update", a folder
// that must be the user's own (made with any missing parents and readable, writable and
// searchable by its owner only; one of ours that is open to others is tightened; a link or
// another user's folder is refused with the reason), then points the
// slot at it with `total` (0 when unknown) and nothing received. Answers the file's path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> begin_download(
    DownloadSlot& slot, std::string_view filename, std::optional<std::uint64_t> total,
    const std::filesystem::path& temp);

// Decodes `data` and appends it to the slot's file under the slot's lock. Answers the progress
// after the chunk.
[[nodiscard]] std::expected<UpdateProgress, std::string> append_chunk(DownloadSlot& slot,
                                                                      std::string_view data);

// Checks the finished download and starts its installer without waiting for it. Answers the
// installer's path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> start_installer(DownloadSlot& slot);

}  // namespace tilvo::update
