// The embedded front-end files: the one placeholder page, stored brotli-compressed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/context.h"

namespace tilvo {

class EmbeddedAssetTable final : public fw::Assets {
 public:
  EmbeddedAssetTable();

  // Decompresses on every call; nothing for a path that is not in the table.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  std::vector<std::pair<std::string, std::span<const std::uint8_t>>> iter() const override;
  // No page carries content-security hashes.
  std::vector<std::string> csp_hashes(std::string_view page_path) const override;

 private:
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> files_;
};

}  // namespace tilvo
