#pragma once

#include "base/language.h"
#include "base/result.h"
#include "dsp/signal/types.h"

#include <cstdint>
#include <optional>

namespace korvel::capture {

/// The half-second chirp from 5 to 20 kHz whose arrival marks time zero, and the filter that finds it.
struct TimingReference {
    dsp::Signal chirp;  ///< At its level. It is played after a silence of its own length.
    dsp::Signal filter; ///< Turns the chirp into a peak at the chirp's last sample.

    /// For a loopback cable: abrupt, with its analytical inverse.
    static TimingReference electric(double level_db, std::uint32_t sample_rate);
    /// For a tweeter: tapered, with its matched filter.
    static TimingReference acoustic(double level_db, std::uint32_t sample_rate);

    /// Where the filtered recording peaks.
    struct Detection {
        std::size_t offset = 0;
        double correlation_db = 0.0;
    };

    /// Finds the highest peak; or, given where the sweep begins, the first arrival before it, which a reflection may
    /// exceed.
    PhraseResult<Detection> detect_offset(dsp::SignalView recording, std::optional<std::size_t> sweep_start) const;
};

} // namespace korvel::capture
