#pragma once

#include "capture/audio_manager.h"
#include "view/toasts.h"

#include <array>

/// What may be chosen of the devices and their channels.
namespace korvel::app {

/// The buffer sizes on offer, in frames.
inline constexpr std::array<std::uint32_t, 6> buffer_sizes{64, 128, 256, 512, 1024, 2048};

/// The most channels of a device that can be put to use.
std::uint16_t usable_channels(const capture::AudioDeviceInfo& device);

/// Whether enough channels are in use for this timing reference.
bool timing_reference_available(project::TimingReferenceMode mode, const project::AudioSettings& audio);

/// Moves a channel that is not among the `count` in use to the first.
void keep_channel_in_use(std::size_t& channel, std::size_t count);

/// Whether a device is chosen, and no listed name is that one, part of it or contains it.
bool chosen_device_is_missing(const capture::AudioManager& audio, capture::Direction direction);

/// Whether the chosen device is a sound server's plug-in that was left unopened because its server is not running.
bool chosen_device_lacks_its_server(const capture::AudioManager& audio, capture::Direction direction);

/// Lists the devices anew in the background, as the user asks for after plugging one in; the lists and the outcome
/// come in a later frame. Fails at once while a capture has the devices.
PhraseStatus refresh_audio_devices(capture::AudioManager& audio);

/// Tells the user how a refresh went; a success is told once the lists are there.
void report_refresh(view::Toasts& toasts, const PhraseStatus& refreshed);

} // namespace korvel::app
