#pragma once

#include <string>
#include <string_view>

namespace korvel::records {

/// Where the two notations differ in writing a finite number.
struct RealStyle {
    int lowest_plain_exponent;          ///< Smaller numbers take an exponent.
    std::string_view positive_exponent; ///< What precedes the digits of one.
};

inline constexpr RealStyle json_reals{-5, "e+"};
inline constexpr RealStyle state_reals{-4, "e"};

/// The shortest text that reads back as this finite number, always with a point or an exponent.
std::string real_text(double value, const RealStyle& style);
std::string real_text(float value, const RealStyle& style);

} // namespace korvel::records
