#pragma once

#include "base/numeric.h"
#include "base/unicode.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel::inline base {

/// The text itself if it has at most `max_chars` characters, else its start and "..." in that many (at least three).
inline std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars) {
    if (code_point_count(text) <= max_chars)
        return std::string(text);
    return std::string(first_code_points(text, saturating_sub(max_chars, 3))) + "...";
}

} // namespace korvel::inline base
