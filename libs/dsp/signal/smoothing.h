#pragma once

#include "dsp/signal/types.h"

#include <array>
#include <optional>

namespace korvel::dsp {

/// The smoothing choices in octaves on each side of a point: none, 1/48, 1/24, 1/12, 1/6, 1/3 and ERB.
inline constexpr std::array smoothing_half_widths_oct{0.0, 1.0 / 48, 1.0 / 24, 1.0 / 12, 1.0 / 6, 1.0 / 3, 0.232};

/// A crossover near which smoothing narrows; a slope of 0 stands for a brick wall.
struct CrossoverCorner {
    double freq_hz = 0.0;
    double slope_db_per_oct = 0.0;

    bool operator==(const CrossoverCorner&) const = default;
};

/// The crossovers that shape a curve.
struct CrossoverCorners {
    std::optional<CrossoverCorner> low_pass;
    std::optional<CrossoverCorner> high_pass;

    bool operator==(const CrossoverCorners&) const = default;
};

/// Averages each point of a curve on a uniform grid over `half_width_oct` octaves on each side, then over a few
/// neighbours. The band narrows near steep `corners`, so that their slopes stay sharp. The cost is linear.
Curve smooth_fractional_octave(Curve curve, double half_width_oct, const CrossoverCorners& corners = {});

/// The half-width in use at a frequency: down to 1/96 octave in the stop band of a steep crossover.
double steep_crossover_half_width(const CrossoverCorners& corners, double freq_hz, double half_width_oct);

} // namespace korvel::dsp
