// Reading what the framework's script world sends over the command channel: the invoke key,
// the calling document, its origin and the page's call. No GTK: the native handler hands the
// text in, and tests and fuzzers can do the same.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "acl/acl.h"
#include "app/app.h"

namespace fw::detail {

// Scheme and host of the framework's local origin, which serves AppContext::assets.
inline constexpr const char kLocalScheme[] = "app";
inline constexpr const char kLocalHost[] = "localhost";

inline constexpr const char kInvalidKey[] = "invalid invoke key";
inline constexpr const char kMalformed[] = "malformed command message";

struct ChannelMessage {
  enum class Kind { Invoke, Wait, End };
  Kind kind = Kind::Invoke;
  Caller caller;
  std::string_view text;  // for Invoke: the page's call, JSON
};

// KEY " " KIND " " TOP " " DOCUMENT " " ORIGIN [" " OWN] "\n" TEXT. A wrong or missing key gives
// kInvalidKey; anything else that does not read gives kMalformed. The result's text views
// `message`.
[[nodiscard]] std::expected<ChannelMessage, std::string> read_channel_message(
    std::string_view message, std::string_view key);

struct Call {
  std::string command;
  InvokeBody body;
};

// The page's {"cmd": NAME, "args": VALUE} or {"cmd": NAME, "raw": [BYTES]}; kMalformed when it
// is not that. A lone surrogate escape in a string is read as U+FFFD, as a page's own string
// holding one would be.
[[nodiscard]] std::expected<Call, std::string> read_call(std::string text);

// Turns every \u escape of a lone UTF-16 surrogate in JSON text into \ufffd, in place.
void replace_lone_surrogate_escapes(std::string& json);

// The page origin that a serialized origin stands for: Local for the framework's local origin,
// else Remote; nothing for an opaque origin ("null") or text that is not a serialized origin.
std::optional<acl::PageOrigin> page_origin_of(std::string_view serialized);

// The serialized origin of a URL as a document loaded from it has it ("null" when opaque).
std::string serialized_origin_of(std::string_view url);

}  // namespace fw::detail
