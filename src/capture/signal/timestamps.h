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
    /// of its delays is not exact: over a wire, with buffers of 512 and 2048 frames, 120 captures at a load of one to
    /// six times the cores landed from 7.2 ms early to 4.2 ms late, 80 at five to seven times from 10.3 ms early (with
    /// 28 ms of stated uncertainty) to 6.4 ms late, and an earlier series with 512 frames at four times from 11.5 ms
    /// early to 10.7 ms late; ten at seven times, with the output holding a quarter of a second, from 10.4 ms early to
    /// 21.3 ms late, their jitter stating more than that. At least 15 ms, the widest error of the streams that did not
    /// jitter, with a margin, or three times the jitter when that is more, holds every one. A correction that was not
    /// applied, because the callbacks jittered by more than 10 ms, is wholly uncertain too: 42.6 ms late was seen so,
    /// with 2048 frames.
    double uncertainty_ms(std::uint32_t sample_rate) const {
        const double unapplied_ms = applied ? 0.0 : 1000.0 * std::abs(correction_samples) / sample_rate;
        return unapplied_ms + std::max(least_uncertainty_ms, uncertainty_per_jitter * jitter_ms);
    }

    static constexpr double least_uncertainty_ms = 15.0;
    static constexpr double uncertainty_per_jitter = 3.0;
};

/// Moves the recording by the median distance between the streams' callbacks, unless they jitter by more than 10 ms.
/// Nothing, and no change, with fewer than ten usable pairs.
std::optional<TimestampAlignment> realign_from_timestamps(dsp::Signal& recording, Timestamps input, Timestamps output,
                                                          std::uint32_t sample_rate);

/// Logs whether a stream that delivered so many frames really ran at its nominal rate.
void check_sample_rate_from_timestamps(Timestamps timestamps, std::size_t frames, std::uint32_t nominal_rate);

} // namespace korvel::capture
