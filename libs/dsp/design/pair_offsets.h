#pragma once

#include "base/language.h"
#include "base/result.h"

#include <cstddef>
#include <span>
#include <vector>

namespace korvel::dsp {

/// A driver to align.
struct AutoDelayDriver {
    std::span<const double> impulse_response; ///< As the driver plays now, its delay included.
    double time_delay_ms = 0.0;
    double delay_compensation_ms = 0.0;
};

/// How far apart two drivers are in the band that they share.
struct PairOffset {
    std::size_t first = 0;
    std::size_t second = 0;
    double offset_ms = 0.0; ///< The delay that `first` lacks relative to `second`.
    double overlap = 0.0;   ///< The strength of the shared band.
    double centre_hz = 0.0;
};

/// A driver plays where its magnitude is at least this share of its peak (20 dB below it).
inline constexpr double shared_band_threshold = 0.1;

/// The offset of every pair of drivers that share a band where both play.
PhraseResult<std::vector<PairOffset>> measure_pair_offsets(std::span<const AutoDelayDriver> drivers, double fs);

} // namespace korvel::dsp
