#pragma once

#include <cstddef>
#include <span>
#include <vector>

// The points of a frequency grid on which a correction acts, and over which its level is taken.

namespace korvel::dsp {

/// The points `first` to `last` of a grid, both included; none when `first` is beyond `last`.
struct BinRange {
    std::size_t first = 0;
    std::size_t last = 0;
};

/// The points of an ascending grid, which is not empty, from `f_min` to `f_max`. An edge that leaves no point on its
/// inner side is ignored, and so are both when they are reversed.
BinRange band_bins(std::span<const double> freqs_hz, double f_min, double f_max);

/// The indices of the frequencies from `f_min` to `f_max`, both included.
std::vector<std::size_t> band_indices(std::span<const double> freqs_hz, double f_min, double f_max);

/// The part of a band where the target's passes are at -3 dB or above, so that a stop band never sets the level.
/// The whole band when they pass nothing of it, or `passes_db` is empty.
std::vector<std::size_t> restrict_to_passband(std::vector<std::size_t> band, std::span<const double> passes_db);

/// The mean of the values at the given indices; 0 when there are none.
double mean_at(std::span<const double> values, std::span<const std::size_t> indices);

} // namespace korvel::dsp
