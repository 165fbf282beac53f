#pragma once

#include <cstddef>
#include <span>
#include <vector>

// The points over which the level of a response is compared with that of its target.

namespace korvel::dsp {

/// The indices of the frequencies from `f_min` to `f_max`, both included.
std::vector<std::size_t> band_indices(std::span<const double> freqs_hz, double f_min, double f_max);

/// The part of a band where the target's passes are at -3 dB or above, so that a stop band never sets the level.
/// The whole band when they pass nothing of it, or `passes_db` is empty.
std::vector<std::size_t> restrict_to_passband(std::vector<std::size_t> band, std::span<const double> passes_db);

/// The mean of the values at the given indices; 0 when there are none.
double mean_at(std::span<const double> values, std::span<const std::size_t> indices);

} // namespace korvel::dsp
