#pragma once

#include "base/value_range.h"

namespace korvel::app {

using korvel::ValueRange;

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

    /// Whether the pair keeps its order: the high end at least the gap above the low one.
    [[nodiscard]] bool hold(double low, double high) const { return high - low >= gap; }
};

} // namespace korvel::app
