#pragma once

#include "base/value_range.h"

#include <cmath>
#include <string>
#include <string_view>

namespace korvel::app {

using korvel::ValueRange;

/// The two ends of a range that a user sets one at a time: each within its own bounds, the high end at least `ratio`
/// times the low one plus `gap`. Setting one end pushes the other out of its way, so the pair keeps its order whatever
/// is typed.
struct OrderedEnds {
    ValueRange low_bounds;
    ValueRange high_bounds;
    double gap = 0.0;
    /// For ends kept apart in proportion, such as frequencies half an octave apart; 1 for a gap alone.
    double ratio = 1.0;

    constexpr OrderedEnds(ValueRange bounds, double gap = 0.0) : low_bounds(bounds), high_bounds(bounds), gap(gap) {}
    constexpr OrderedEnds(ValueRange low, ValueRange high, double gap) : low_bounds(low), high_bounds(high), gap(gap) {}

    /// Ends whose high one is at least `ratio` times the low one.
    static constexpr OrderedEnds in_proportion(ValueRange low, ValueRange high, double ratio) {
        OrderedEnds ends(low, high, 0.0);
        ends.ratio = ratio;
        return ends;
    }

    /// The lowest that the high end may be above this low end.
    [[nodiscard]] constexpr double least_high(double low) const { return low * ratio + gap; }

    /// The highest that the low end may be below this high end.
    [[nodiscard]] constexpr double most_low(double high) const { return (high - gap) / ratio; }

    /// Where the low end may lie: within its bounds, and below the highest high end.
    [[nodiscard]] constexpr ValueRange low_reach() const {
        return {low_bounds.min, max_of(low_bounds.min, min_of(low_bounds.max, most_low(high_bounds.max)))};
    }

    /// Where the high end may lie: within its bounds, and above the lowest low end.
    [[nodiscard]] constexpr ValueRange high_reach() const {
        return {min_of(high_bounds.max, max_of(high_bounds.min, least_high(low_bounds.min))), high_bounds.max};
    }

    void set_low(double& low, double& high, double value) const {
        low = low_reach().clamp(value);
        high = high_bounds.clamp(max_of(high, least_high(low)));
    }

    void set_high(double& low, double& high, double value) const {
        high = high_reach().clamp(value);
        low = low_bounds.clamp(min_of(low, most_low(high)));
    }

    /// Whether the pair keeps its order: the high end at least the gap above the low one, or its ratio times it. An
    /// end pushed to the other lies there within the rounding of the sum or the product.
    [[nodiscard]] bool hold(double low, double high) const {
        const double rounding = ratio == 1.0 ? 0.0 : 1e-12 * std::abs(high);
        return high - low * ratio >= gap * (1 - 1e-9) - rounding;
    }

    /// Why a pair that does not hold is refused, naming both ends as they were given, such as "start_ms (5 ms) must
    /// be at least 0.01 ms below stop_ms (2 ms)."
    [[nodiscard]] std::string refusal(std::string_view low_key, double low, std::string_view high_key, double high,
                                      std::string_view unit = {}) const;
};

/// The narrowest time window that an edit leaves: one step of the fields that set it, seen in two decimals.
inline constexpr double least_time_window_ms = 0.01;

/// The start and stop of a time window within `bounds`, in ms.
constexpr OrderedEnds time_window_ends(ValueRange bounds) {
    return {bounds, least_time_window_ms};
}

} // namespace korvel::app
