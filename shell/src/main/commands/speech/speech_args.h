// The speech engine's argument rules, free of any process or framework: rate, language code,
// the length cut of the spoken text and the argument list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tilvo::speech {

inline constexpr std::size_t kMaxSpokenCodePoints = 400;

// The engine's rate from -100 to 100 for a page's rate (1.0 normal; absent means 1.0):
// clamped to 0.1..2.0, then (r - 1) * 100 rounded half away from zero, all in single precision.
int rate_value(std::optional<float> rate);

// The part of `lang` before its first "-" or "_"; the whole text when it has neither.
std::string language_code(std::string_view lang);

// The first `n` code points of UTF-8 `text` (the whole text when shorter). A malformed
// sequence counts as one code point, so the cut never splits a well-formed one.
std::string_view first_code_points(std::string_view text, std::size_t n);

// True when `text` holds nothing but Unicode White_Space (or nothing at all).
bool is_blank(std::string_view text);

// The speaking engine's arguments: "-r" R, then "-l" L when a language was given, then "--"
// so that a text beginning with "-" is always taken as text, then the text itself.
std::vector<std::string> speak_arguments(int rate, const std::optional<std::string>& lang_code,
                                         std::string_view text);

}  // namespace tilvo::speech
