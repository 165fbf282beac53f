#pragma once

#include "dsp/signal/types.h"

#include <optional>
#include <span>

namespace korvel::acoustics {

/// The level of a response in 1/6-octave bands at every 1/48 octave from 20 Hz to 20 kHz (below fs / 2), from the
/// `n / 2 + 1` bins of its `n`-point transform, set to 0 dB on average from 200 Hz to 2 kHz.
dsp::Curve sixth_octave_level_db(std::span<const dsp::Complex> bins, std::size_t n, double fs);

/// The standard deviation of the levels at each frequency that all of them have, in dB; none for fewer than two.
std::optional<dsp::Curve> level_spread_db(std::span<const dsp::Curve* const> levels);

/// The power average of the levels at each frequency that all of them have, set to 0 dB as each of them is.
dsp::Curve power_average_db(std::span<const dsp::Curve* const> levels);

} // namespace korvel::acoustics
