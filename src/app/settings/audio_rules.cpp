#include "app/settings/audio_rules.h"

#include "base/language.h"
#include "base/log.h"

#include <algorithm>

namespace korvel::app {

std::uint16_t usable_channels(const capture::AudioDeviceInfo& device) {
    return std::min<std::uint16_t>(device.max_channels(), 256);
}

bool timing_reference_available(project::TimingReferenceMode mode, const project::AudioSettings& audio) {
    using enum project::TimingReferenceMode;
    return mode == None || (audio.output_channels >= 2 && audio.input_channels >= (mode == Electric ? 2 : 1));
}

void keep_channel_in_use(std::size_t& channel, std::size_t count) {
    if (channel >= count)
        channel = 0;
}

bool chosen_device_is_missing(const capture::AudioManager& audio, capture::Direction direction) {
    const std::optional<std::string>& chosen =
        direction == capture::Direction::Input ? audio.settings.input_device_name : audio.settings.output_device_name;
    if (!chosen || chosen->empty())
        return false;
    return std::ranges::none_of(audio.devices(direction), [&](const capture::AudioDeviceInfo& device) {
        return device.name.contains(*chosen) || chosen->contains(device.name);
    });
}

bool chosen_device_lacks_its_server(const capture::AudioManager& audio, capture::Direction direction) {
    const std::optional<std::string>& chosen =
        direction == capture::Direction::Input ? audio.settings.input_device_name : audio.settings.output_device_name;
    return chosen && std::ranges::find(audio.devices_without_server(), *chosen) != audio.devices_without_server().end();
}

void report_refresh(view::Toasts& toasts, const PhraseStatus& refreshed) {
    if (!refreshed)
        toasts.about_korvel().error(
            phrase("Failed to refresh: {}", "Échec de l'actualisation\u00a0: {}", refreshed.error()));
}

PhraseStatus refresh_audio_devices(capture::AudioManager& audio) {
    PhraseStatus refreshed = audio.refresh_devices_in_background();
    if (!refreshed)
        log::error("[AudioSettingsUI] Failed to refresh devices: {}", refreshed.error().en);
    return refreshed;
}

} // namespace korvel::app
