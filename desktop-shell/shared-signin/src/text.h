// Small text rules the sign-in files share with the maker's other programs: UTF-8 validity and
// trimming of Unicode white space.
#pragma once

#include <string_view>

namespace tilvo::signin {

bool is_valid_utf8(std::string_view text);

// Drops characters with the Unicode White_Space property at both ends. `text` must be UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tilvo::signin
