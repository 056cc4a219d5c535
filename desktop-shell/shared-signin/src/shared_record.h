// The shared sign-in record: who is signed in and the refresh token any of the maker's programs
// may use. Its JSON text is read by the other programs, so the form is fixed byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tilvo::signin {

// Every byte an ASCII letter or digit or one of + - . / = _ ~ (the empty text passes).
bool is_token_text(std::string_view text);
// 1 to 64 bytes of ASCII letters, digits, "-" and "_".
bool is_valid_user_id(std::string_view text);
// 16 to 4096 bytes passing `is_token_text`.
bool is_valid_refresh_token(std::string_view text);

struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;

  // A record with v 1 and updated_at now, or nothing when either text breaks its rule.
  [[nodiscard]] static std::optional<SharedRecord> create(std::string_view user_id,
                                                          std::string_view refresh_token);

  // {"v":1,"user_id":"…","refresh_token":"…","updated_at":N}, compact.
  std::string to_json() const;

  bool operator==(const SharedRecord&) const = default;
};

// The strict loader for stored text: an object (keys in any order, others skipped, updated_at
// optional, no key twice, no null) or an array of three or four elements; then the record rules
// again. Only JSON white space may surround the value (a byte-order mark is refused). Anything
// else gives no record.
[[nodiscard]] std::optional<SharedRecord> parse_shared_record(std::string_view text);

}  // namespace tilvo::signin
