#pragma once

#include "dsp/design/auto_eq_settings.h"

#include <cstddef>
#include <span>
#include <vector>

namespace korvel::dsp::auto_eq {

/// The density of the grid on which filters are fitted.
inline constexpr double grid_points_per_octave = 48.0;

/// The indices of the first and last frequency, and of those between that lie a grid step above the one kept before.
std::vector<std::size_t> thin_to_log_grid(std::span<const double> freqs_hz);

/// The correction in dB that one run approximates, on a thinned grid; shared read-only by all its fits.
struct Problem {
    /// `target` and `response` are in dB, not empty, and paired by position.
    Problem(CurveView target, CurveView response, const AutoEqParams& params, double fs);

    /// The index of the grid frequency nearest to `freq_hz`, the lower one on a tie.
    std::size_t nearest_grid_index(double freq_hz) const;

    /// The number of grid points.
    std::size_t size() const { return grid_freqs.size(); }

    double sample_rate;
    std::vector<double> grid_freqs;
    std::vector<double> grid_phi; ///< 4 sin²(π f / fs), in which a biquad's power response is rational.
    std::vector<double> desired;
    std::vector<double> weights; ///< Of each point's squared error in the loss.
    bool grid_sorted;
};

} // namespace korvel::dsp::auto_eq
