// Host parsing for URLs: domains (through UTS #46), IPv4 and IPv6 addresses, opaque hosts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fw::url {

// https://url.spec.whatwg.org/#concept-host-parser, with the host serialized
// (https://url.spec.whatwg.org/#concept-host-serializer).
// Parses a host as the URL parser does and returns its serialization ("example.com",
// "192.0.2.1", "[2001:db8::1]", or an opaque host's percent-encoded text); nothing on failure.
// `is_opaque` is true for URLs with a non-special scheme.
[[nodiscard]] std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace fw::url
