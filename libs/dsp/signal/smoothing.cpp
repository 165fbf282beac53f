#include "dsp/signal/smoothing.h"

#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/moving_average.h"

#include <numbers>

namespace korvel::dsp {
namespace {

constexpr double half_octave = std::numbers::sqrt2;

/// How far a corner narrows the band: not at all up to 12 dB per octave, fully from 36 and for a brick wall.
double narrowing_weight(const CrossoverCorner& corner) {
    return corner.slope_db_per_oct == 0.0 ? 1.0 : std::min(max_of((corner.slope_db_per_oct - 12.0) / 24.0, 0.0), 1.0);
}

/// The half-width at `depth` times the corner's frequency into its pass band: narrow up to 1, full half an octave on.
double half_width_near(const CrossoverCorner& corner, double depth, double half_width_oct) {
    if (!(depth < half_octave))
        return half_width_oct;
    const double narrow = half_width_oct + narrowing_weight(corner) * (1.0 / 96.0 - half_width_oct);
    if (depth <= 1.0)
        return narrow;
    const double t = 2.0 * std::log2(depth);
    return narrow + (half_width_oct - narrow) * t * t * (3.0 - 2.0 * t);
}

/// The evenly spaced frequencies of a curve.
struct UniformGrid {
    double first_hz = 0.0;
    double step_hz = 0.0;
    std::size_t last = 0;

    std::size_t nearest_index(double freq_hz) const {
        const double position = std::min(max_of((freq_hz - first_hz) / step_hz, 0.0), static_cast<double>(last));
        return static_cast<std::size_t>(static_cast<std::int64_t>(position + 0.5));
    }
};

/// The mean of each point's fractional-octave band.
std::vector<double> band_means(CurveView curve, double half_width_oct, const CrossoverCorners& corners) {
    const std::size_t last = curve.size() - 1;
    const double first_hz = curve.front().freq_hz;
    const UniformGrid grid{first_hz, (curve.back().freq_hz - first_hz) / static_cast<double>(last), last};
    const bool narrows = corners.low_pass || corners.high_pass;
    std::vector<double> means = curve_values(curve);
    const PrefixSums sums(means);
    parallel_for_ranges(curve.size(), 32768, [&](std::size_t begin, std::size_t end) {
        double width_oct = 0.0;
        double ratio = 1.0;
        for (std::size_t i = begin; i < end; ++i) {
            const double freq_hz = curve[i].freq_hz;
            const double here = narrows ? steep_crossover_half_width(corners, freq_hz, half_width_oct) : half_width_oct;
            if (here != width_oct) {
                width_oct = here;
                ratio = std::exp2(here);
            }
            const std::size_t low = grid.nearest_index(freq_hz / ratio);
            means[i] = sums.mean(low, std::max(low, grid.nearest_index(freq_hz * ratio)) + 1);
        }
    });
    return means;
}

/// The width of the second pass: 3 points in the bass, 13 at 500 Hz, and 23 from 900 Hz up.
std::size_t smoothing_window_points(double freq_hz) {
    return freq_hz >= 900.0 ? 23 : round_to<std::size_t>(3.0 + 20.0 / (1.0 + std::exp(-0.01 * (freq_hz - 500.0))));
}

} // namespace

Curve smooth_fractional_octave(Curve curve, double half_width_oct, const CrossoverCorners& corners) {
    if (!(half_width_oct > 0.0) || curve.size() < 2)
        return curve;
    const auto first_positive =
        std::ranges::find_if(curve, [](const CurvePoint& point) { return point.freq_hz > 0.0; });
    if (first_positive == curve.end() || first_positive->freq_hz >= curve.back().freq_hz)
        return curve;

    const PrefixSums sums(band_means(curve, half_width_oct, corners));
    for (std::size_t i = 0; i < curve.size(); ++i)
        curve[i].value = sums.centred_mean(i, smoothing_window_points(curve[i].freq_hz) / 2);
    return curve;
}

double steep_crossover_half_width(const CrossoverCorners& corners, double freq_hz, double half_width_oct) {
    double width_oct = half_width_oct;
    if (const auto& corner = corners.high_pass)
        width_oct = half_width_near(*corner, freq_hz / corner->freq_hz, half_width_oct);
    if (const auto& corner = corners.low_pass; corner && freq_hz * half_octave > corner->freq_hz)
        width_oct = min_of(width_oct, half_width_near(*corner, corner->freq_hz / freq_hz, half_width_oct));
    return width_oct;
}

} // namespace korvel::dsp
