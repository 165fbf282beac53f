#pragma once

#include "capture/signal/sweep.h"
#include "project/settings/audio_settings.h"

namespace korvel::capture {

/// Whether a device's name is that of a network or streaming speaker, which lags by seconds.
bool is_network_speaker(const std::optional<std::string>& device_name);

/// Where things lie in what a measurement plays, in samples:
///
///     [silence, chirp]  pre-silence, sweep, post-silence  [pre-silence, sweep, post-silence]...
///
/// The chirp, on a channel of its own, is there only with a timing reference.
struct PlaybackLayout {
    std::uint32_t sample_rate = 0;
    std::size_t half_second = 0; ///< The length of the chirp, of its silence, and of the recording's lag.
    std::size_t lead_in = 0;     ///< The room for the timing reference.
    std::size_t pre_silence = 0;
    std::size_t sweep = 0;
    std::size_t post_silence = 0;
    std::size_t averages = 1;

    std::size_t cycle() const { return pre_silence + sweep + post_silence; }
    std::size_t total() const { return lead_in + averages * cycle(); }
    double seconds(std::size_t samples) const { return static_cast<double>(samples) / sample_rate; }
};

/// Lays a measurement out; fails if it would be too long.
Result<PlaybackLayout> lay_out_playback(const project::AudioSettings& settings, const SweepPlan& sweep);

} // namespace korvel::capture
