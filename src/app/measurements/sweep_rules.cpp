#include "app/measurements/sweep_rules.h"

#include "base/format.h"
#include "capture/signal/sweep.h"

#include <numbers>

namespace korvel::app {

double sweep_top_hz(std::uint32_t sample_rate) {
    return capture::highest_sweep_end_hz(sample_rate);
}

OrderedEnds sweep_frequency_ends(ValueRange start_bounds, double top_hz) {
    constexpr double half_octave = std::numbers::sqrt2;
    return OrderedEnds::in_proportion(start_bounds, {min_of(start_bounds.min * half_octave, top_hz), top_hz},
                                      half_octave);
}

OrderedEnds default_sweep_frequency_ends() {
    return sweep_frequency_ends(default_sweep_start_range_hz, stored_sweep_end_range_hz.max);
}

double stored_default_sweep_end_hz(double end_hz) {
    return end_hz < 1.0 ? 0.0 : end_hz;
}

Status check_sweep_ends(const OrderedEnds& ends, double start_hz, double stored_end_hz, std::string_view start_key,
                        std::string_view end_key) {
    const double top_hz = ends.high_bounds.max;
    const double end_hz = sweep_end_below_hz(stored_end_hz, top_hz);
    if (ends.hold(start_hz, end_hz))
        return {};
    const std::string end_name =
        stored_sweep_end_hz(end_hz, top_hz) == 0.0 ? sformat("{} (auto)", end_key) : std::string(end_key);
    return fail("The sweep's end lies at least half an octave above its start: {}",
                ends.refusal(start_key, start_hz, end_name, end_hz, " Hz"));
}

double sweep_end_below_hz(double stored_end_hz, double top_hz) {
    return stored_end_hz > 0.0 ? min_of(stored_end_hz, top_hz) : top_hz;
}

double stored_sweep_end_hz(double end_hz, double top_hz) {
    return end_hz >= top_hz - 1.0 ? 0.0 : end_hz;
}

double played_sweep_end_hz(const project::SweepParameters& sweep, std::uint32_t sample_rate) {
    return capture::played_sweep_end_hz(sweep, sample_rate);
}

void store_sweep_ends(project::SweepParameters& sweep, double start_hz, double end_hz, std::uint32_t sample_rate) {
    const double top_hz = sweep_top_hz(sample_rate);
    const double played_hz = played_sweep_end_hz(sweep, sample_rate);
    sweep.start_freq = start_hz;
    if (end_hz != played_hz || sweep_end_below_hz(sweep.end_freq, top_hz) != played_hz)
        sweep.end_freq = stored_sweep_end_hz(end_hz, top_hz);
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
