#pragma once

#include "audio/backend.h"
#include "dsp/signal/types.h"

#include <algorithm>
#include <cmath>

// What the streams' timestamps tell when there is no timing reference.
namespace korvel::capture {

using Timestamps = std::span<const audio::CallbackTimestamp>;

/// Jitter above this is worth a line in the log.
inline constexpr double notable_jitter_ms = 0.05;

/// How far apart the two streams ran.
struct TimestampAlignment {
    double jitter_ms = 0.0;
    std::int32_t correction_samples = 0; ///< Positive when the input started later.
    bool applied = true;                 ///< False when the recording was left where it was.

    /// How far the arrival that the timestamps give may lie from the true one, either way. What the sound server tells
    /// of its delays is not exact: over a wire, at a load of three to five times the cores, the peak landed from
    /// 11.5 ms early to 16 ms late, the errors beyond 5 ms while the callbacks jittered by 4 to 10 ms. In 75 captures
    /// three times the jitter, and never less than 10 ms, held every one. A correction that was not applied is wholly
    /// uncertain too.
    double uncertainty_ms(std::uint32_t sample_rate) const {
        const double unapplied_ms = applied ? 0.0 : 1000.0 * std::abs(correction_samples) / sample_rate;
        return unapplied_ms + std::max(least_uncertainty_ms, uncertainty_per_jitter * jitter_ms);
    }

    static constexpr double least_uncertainty_ms = 10.0;
    static constexpr double uncertainty_per_jitter = 3.0;
};

/// Moves the recording by the median distance between the streams' callbacks, unless they jitter by more than 10 ms.
/// Nothing, and no change, with fewer than ten usable pairs.
std::optional<TimestampAlignment> realign_from_timestamps(dsp::Signal& recording, Timestamps input, Timestamps output,
                                                          std::uint32_t sample_rate);

/// Logs whether a stream that delivered so many frames really ran at its nominal rate.
void check_sample_rate_from_timestamps(Timestamps timestamps, std::size_t frames, std::uint32_t nominal_rate);

} // namespace korvel::capture
