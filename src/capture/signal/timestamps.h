#pragma once

#include "audio/backend.h"
#include "dsp/signal/types.h"

// What the streams' timestamps tell when there is no timing reference.
namespace korvel::capture {

using Timestamps = std::span<const audio::CallbackTimestamp>;

/// Jitter above this is worth a line in the log.
inline constexpr double notable_jitter_ms = 0.05;

/// How far apart the two streams ran.
struct TimestampAlignment {
    double jitter_ms = 0.0;
    std::int32_t correction_samples = 0; ///< Positive when the input started later.
};

/// Moves the recording by the median distance between the streams' callbacks, unless they jitter by more than 10 ms.
/// Nothing, and no change, with fewer than ten usable pairs.
std::optional<TimestampAlignment> realign_from_timestamps(dsp::Signal& recording, Timestamps input, Timestamps output,
                                                          std::uint32_t sample_rate);

/// Logs whether a stream that delivered so many frames really ran at its nominal rate.
void check_sample_rate_from_timestamps(Timestamps timestamps, std::size_t frames, std::uint32_t nominal_rate);

} // namespace korvel::capture
