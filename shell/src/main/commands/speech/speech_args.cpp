#include "main/commands/speech/speech_args.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tilvo::speech {

int rate_value(std::optional<float> rate) {
  float r = rate.value_or(1.0f);
  r = std::clamp(r, 0.1f, 2.0f);
  float x = std::round((r - 1.0f) * 100.0f);
  // Saturating conversion: the clamp keeps a number within -90..100, but lets NaN through,
  // which ends at the low end here instead of being cast.
  std::int32_t value;
  if (!(x >= static_cast<float>(std::numeric_limits<std::int32_t>::min()))) {
    value = std::numeric_limits<std::int32_t>::min();
  } else if (x >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) {
    value = std::numeric_limits<std::int32_t>::max();
  } else {
    value = static_cast<std::int32_t>(x);
  }
  return std::clamp(value, -100, 100);
}

std::string language_code(std::string_view lang) {
  return std::string(lang.substr(0, lang.find_first_of("-_")));
}

std::string_view first_code_points(std::string_view text, std::size_t n) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto len = static_cast<std::int32_t>(
      std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
  std::int32_t i = 0;
  for (std::size_t count = 0; count < n && i < len; ++count) {
    UChar32 c;
    U8_NEXT(s, i, len, c);
    (void)c;
  }
  return text.substr(0, static_cast<std::size_t>(i));
}

bool is_blank(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto len = static_cast<std::int32_t>(
      std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
  std::int32_t i = 0;
  while (i < len) {
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

std::vector<std::string> speak_arguments(int rate, const std::optional<std::string>& lang_code,
                                         std::string_view text) {
  std::vector<std::string> args{"-r", std::to_string(rate)};
  if (lang_code) {
    args.push_back("-l");
    args.push_back(*lang_code);
  }
  args.push_back("--");
  args.emplace_back(text);
  return args;
}

}  // namespace tilvo::speech
