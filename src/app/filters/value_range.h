#pragma once

#include "base/numeric.h"

namespace korvel::app {

/// The values that a setting may be given, both ends included.
struct ValueRange {
    double min = 0.0;
    double max = 0.0;

    constexpr bool contains(double value) const { return min <= value && value <= max; }
    constexpr double clamp(double value) const { return clamp_to(value, min, max); }
    constexpr bool operator==(const ValueRange&) const = default;
};

/// The two ends of a range that a user sets one at a time: both within `bounds`, the low end at least `gap` below the
/// high one. Setting one end pushes the other out of its way, so the pair keeps its order whatever is typed.
struct OrderedEnds {
    ValueRange bounds;
    double gap = 0.0;

    void set_low(double& low, double& high, double value) const {
        low = clamp_to(value, bounds.min, bounds.max - gap);
        high = max_of(high, low + gap);
    }

    void set_high(double& low, double& high, double value) const {
        high = clamp_to(value, bounds.min + gap, bounds.max);
        low = min_of(low, high - gap);
    }
};

} // namespace korvel::app
