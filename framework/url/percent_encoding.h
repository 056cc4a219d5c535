// Percent-encoding and decoding of URL components, and UTF-8 clean-up of raw input.
#pragma once

#include <string>
#include <string_view>

namespace fw::url {

// The encode sets a URL component is written with; each includes the ones before it except
// where noted (the fragment set stands beside the query set, both on top of the C0 set).
enum class EncodeSet {
  kC0Control,     // https://url.spec.whatwg.org/#c0-control-percent-encode-set
  kFragment,      // https://url.spec.whatwg.org/#fragment-percent-encode-set
  kQuery,         // https://url.spec.whatwg.org/#query-percent-encode-set
  kSpecialQuery,  // https://url.spec.whatwg.org/#special-query-percent-encode-set
  kPath,          // https://url.spec.whatwg.org/#path-percent-encode-set
  kUserinfo,      // https://url.spec.whatwg.org/#userinfo-percent-encode-set
  kComponent,     // https://url.spec.whatwg.org/#component-percent-encode-set
};

// True when `byte` is written as %XX under `set`. Bytes from 0x80 up are always encoded,
// so a UTF-8 sequence is encoded byte by byte, as the Standard encodes a code point.
bool in_encode_set(unsigned char byte, EncodeSet set);

// https://url.spec.whatwg.org/#string-utf-8-percent-encode, on input that is UTF-8 already:
// appends `input` to `out`, percent-encoding every byte in `set`
// (https://url.spec.whatwg.org/#percent-encode).
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set);

// https://url.spec.whatwg.org/#percent-decode
// Replaces each %XX (two hex digits) with its byte; other bytes are kept as they are.
std::string percent_decode(std::string_view input);

// Returns `input` with every ill-formed UTF-8 sequence replaced by U+FFFD, the way
// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom reads the bytes.
std::string utf8_scrub(std::string_view input);

// True when `input` is well-formed UTF-8, so that
// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom-or-fail would not fail.
bool is_valid_utf8(std::string_view input);

}  // namespace fw::url
