#pragma once

#include "project/measurement.h"

#include <compare>
#include <cstdint>

namespace korvel::engine {

/// A direction in degrees; pairs sort by their horizontal angle first.
struct AnglePair {
    std::int32_t horizontal = 0;
    std::int32_t vertical = 0;

    auto operator<=>(const AnglePair&) const = default;
};

/// The direction of a measurement.
inline AnglePair angles_of(const project::MeasuredInput& measurement) {
    return {measurement.horizontal_angle, measurement.vertical_angle};
}

/// Whether the angles, as they are stored, lie within 30 degrees to the sides and 10 degrees up or down.
constexpr bool in_listening_window(AnglePair angles) {
    return angles.horizontal >= -30 && angles.horizontal <= 30 && angles.vertical >= -10 && angles.vertical <= 10;
}

/// The same direction with both angles from -179 to 180, and the rear always as (180, 0).
constexpr AnglePair normalized(AnglePair angles) {
    const auto reduce = [](std::int32_t angle) {
        const std::int32_t turn = (angle % 360 + 360) % 360;
        return turn > 180 ? turn - 360 : turn;
    };
    const AnglePair reduced{reduce(angles.horizontal), reduce(angles.vertical)};
    return reduced == AnglePair{0, 180} ? AnglePair{180, 0} : reduced;
}

} // namespace korvel::engine
