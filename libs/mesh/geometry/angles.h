#pragma once

#include <cmath>
#include <numbers>

namespace korvel::mesh {

inline constexpr double half_turn = std::numbers::pi;
inline constexpr double quarter_turn = half_turn / 2.0;
inline constexpr double whole_turn = half_turn * 2.0;

constexpr double radians(double angle_deg) {
    return angle_deg * (half_turn / 180.0);
}

constexpr double degrees(double angle) {
    return angle * (180.0 / half_turn);
}

/// The angle brought into [0, period).
inline double wrapped(double angle, double period = whole_turn) {
    const double rest = std::fmod(angle, period);
    return rest < 0.0 ? rest + period : rest;
}

/// The angle, plus the whole turns that bring it nearest to `near`.
inline double in_turn_nearest(double angle, double near) {
    return angle + whole_turn * std::round((near - angle) / whole_turn);
}

/// The direction's mirror image in the first quadrant.
inline double folded_angle(double angle) {
    return std::atan2(std::abs(std::sin(angle)), std::abs(std::cos(angle)));
}

} // namespace korvel::mesh
