// UTF-8 checks and repairs used on paths and protected texts.
#pragma once

#include <string>
#include <string_view>

namespace solmarek {

bool is_valid_utf8(std::string_view bytes);

// Replaces every maximal invalid subsequence with U+FFFD, as the WHATWG decoder does.
std::string replace_invalid_utf8(std::string_view bytes);

// Removes leading and trailing characters with the Unicode White_Space property.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace solmarek
