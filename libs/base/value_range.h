#pragma once

#include "base/numeric.h"

namespace korvel::inline base {

/// The values that a setting may be given, both ends included.
struct ValueRange {
    double min = 0.0;
    double max = 0.0;

    constexpr bool contains(double value) const { return min <= value && value <= max; }
    constexpr double clamp(double value) const { return clamp_to(value, min, max); }
    constexpr bool operator==(const ValueRange&) const = default;
};

} // namespace korvel::inline base
