#pragma once

#include "base/language.h"
#include "base/result.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace korvel::dsp {

/// A driver to balance.
struct AutoLevelDriver {
    std::span<const double> impulse_response; ///< As the driver plays now, its gain and delay included.
    double gain = 0.0;                        ///< dB.
    double time_delay_ms = 0.0;
    double delay_compensation_ms = 0.0;
    /// The largest gain, up or down, that the driver takes, dB: a level past it is none.
    double gain_limit_db = HUGE_VAL;
};

/// The proposed gains, rounded to 0.1 dB.
struct AutoLevelResult {
    /// One per driver, relative to the reference, each within the driver's limit; a driver held keeps its own.
    std::vector<double> gains_db;
    std::vector<double> changes_db; ///< From the current gains.
    /// The driver whose new gain is the median, and so 0 dB. None where some driver is held, as the held ones keep
    /// their gains, nor where the gains are shifted off the median to bring every driver within its limit.
    std::optional<std::size_t> reference;
    double deviation_before_db = 0.0; ///< The mean distance of the sum from its median level.
    double deviation_after_db = 0.0;
    double band_low_hz = 0.0; ///< The range that was fitted.
    double band_high_hz = 0.0;
    /// Drivers left as they are, in ascending order: those that share no band with the others, whose level the sum
    /// cannot tell, and those whose fit ran to its bound or past their limit, which is no level either, with those
    /// that holding them parts from the others. The others are levelled without them, the median of them keeping its
    /// gain.
    std::vector<std::size_t> unshared;
    std::vector<std::size_t> at_limit;
};

/// The gains that make the sum of the drivers, once aligned in time, flattest over the band where they play; fails,
/// with auto_delay()'s reason, where no two drivers share a band.
PhraseResult<AutoLevelResult> auto_level(std::span<const AutoLevelDriver> drivers, double fs);

} // namespace korvel::dsp
