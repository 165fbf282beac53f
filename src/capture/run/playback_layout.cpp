#include "capture/run/playback_layout.h"

#include "base/unicode.h"

#include <algorithm>

namespace korvel::capture {

bool is_network_speaker(const std::optional<std::string>& device_name) {
    constexpr std::string_view marks[]{
        "airplay",         "homepod",          "echo", "bose soundtouch", "sonos", "wireless speaker",
        "network speaker", "streaming speaker"};
    const std::string name = to_lower(device_name.value_or(""));
    return std::ranges::any_of(marks, [&](std::string_view mark) { return name.contains(mark); });
}

Result<PlaybackLayout> lay_out_playback(const project::AudioSettings& settings, const SweepPlan& sweep) {
    using enum project::TimingReferenceMode;
    const auto rate = static_cast<std::uint32_t>(sweep.sample_rate);
    const std::size_t half_second = rate / 2;
    const std::size_t silence = is_network_speaker(settings.output_device_name) ? std::size_t{3} * rate : half_second;
    const PlaybackLayout layout{.sample_rate = rate,
                                .half_second = half_second,
                                .lead_in = settings.timing_reference_mode == None ? 0 : 2 * half_second,
                                .pre_silence = settings.timing_reference_mode == Acoustic ? silence : half_second,
                                .sweep = sweep.sweep_length,
                                .post_silence = silence,
                                .averages = std::max(sweep.params.averages, 1U)};
    if (layout.averages > (static_cast<std::size_t>(most_samples) - layout.lead_in) / layout.cycle())
        return fail(tr(too_long_text()));
    return layout;
}

} // namespace korvel::capture
