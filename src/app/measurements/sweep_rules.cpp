#include "app/measurements/sweep_rules.h"

#include <numbers>

namespace korvel::app {

ValueRange sweep_end_range_hz(double start_hz, std::uint32_t sample_rate) {
    constexpr double forty_eighth_octave = 1.0145;
    const double top_hz = sample_rate * 0.5 / forty_eighth_octave;
    return {min_of(start_hz * std::numbers::sqrt2, 0.999 * top_hz), top_hz};
}

double stored_sweep_end_hz(double end_hz, const ValueRange& range) {
    return end_hz >= range.max - 1.0 ? 0.0 : end_hz;
}

std::optional<std::size_t> timing_reference_output(const project::AudioSettings& audio) {
    switch (audio.timing_reference_mode) {
    case project::TimingReferenceMode::Electric: return audio.timing_ref_electric_output_channel;
    case project::TimingReferenceMode::Acoustic: return audio.timing_ref_acoustic_output_channel;
    default: return std::nullopt;
    }
}

std::size_t usable_sweep_channel(std::size_t channel, const project::AudioSettings& audio) {
    const std::optional<std::size_t> reference = timing_reference_output(audio);
    const std::size_t first_free = reference == 0u && audio.output_channels > 1 ? 1 : 0;
    return channel == reference || channel >= audio.output_channels ? first_free : channel;
}

} // namespace korvel::app
