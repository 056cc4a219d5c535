// Percent-encoding and decoding of URL components, and UTF-8 clean-up of raw input.
#pragma once

#include <string>
#include <string_view>

namespace fw::url {

// The encode sets a URL component is written with; each includes the ones before it except
// where noted (the fragment set stands beside the query set, both on top of the C0 set).
enum class EncodeSet {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
};

// True when `byte` is written as %XX under `set`. Bytes from 0x80 up are always encoded,
// so a UTF-8 sequence is encoded byte by byte, as the Standard encodes a code point.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `input` to `out`, percent-encoding every byte in `set`.
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set);

// Replaces each %XX (two hex digits) with its byte; other bytes are kept as they are.
std::string percent_decode(std::string_view input);

// Returns `input` with every ill-formed UTF-8 sequence replaced by U+FFFD, the way a
// UTF-8 decoder without BOM handling would read the bytes.
std::string utf8_scrub(std::string_view input);

// True when `input` is well-formed UTF-8.
bool is_valid_utf8(std::string_view input);

}  // namespace fw::url
