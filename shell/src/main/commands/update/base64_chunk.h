// The update chunks' base64 decoder: the standard alphabet, white space skipped, "=" ending
// the data, every other byte refused, bits left over at the end dropped.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tilvo::update {

inline constexpr const char* kBadBase64 = "bad base64";

// The decoded bytes, or "bad base64" when a byte lies outside the alphabet, tab, line feed,
// carriage return, space and "=". No padding is required; everything after the first "=" is
// ignored unchecked.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> decode_base64_chunk(
    std::string_view data);

}  // namespace tilvo::update
