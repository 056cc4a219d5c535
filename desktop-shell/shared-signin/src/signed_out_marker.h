// The signed-out marker ("signed-out-at" in the sign-in directory: decimal Unix milliseconds of
// the last sign-out everywhere on this device) and the wall clock the sign-in uses.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "shared-signin/src/signin_dir.h"

namespace tilvo::signin {

inline constexpr char kSignedOutMarkerName[] = "signed-out-at";

// Reads the marker; a missing file, a sign-in directory that is not the user's own (group or
// others may write in it too), a marker that is not a regular file, or any fault in its text
// reads as 0. Creates and changes nothing.
std::int64_t read_signed_out_at(const SigninDir& dir);

// Raises the marker to the larger of now and the stored value plus one (the value only grows, so
// two sign-outs in one millisecond still differ), making the sign-in directory when missing.
// Answers the value written. Fails with the reason when the directory is not the user's own or
// the marker cannot be written as a regular file (a link is never followed).
[[nodiscard]] std::expected<std::int64_t, std::string> raise_signed_out_at(const SigninDir& dir);

// The marker's text rule: white space trimmed, optional sign, ASCII digits, signed 64-bit range;
// anything else (or text that is not UTF-8) is 0.
std::int64_t parse_signed_out_at(std::string_view text);

// Wall-clock milliseconds since 1970-01-01 UTC; 0 for a clock set before 1970.
std::int64_t now_unix_millis();

}  // namespace tilvo::signin
