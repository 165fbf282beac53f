#pragma once

#include "audio/device.h"
#include "base/result.h"

namespace korvel::audio {

/// What the user asks of a pair of devices.
struct DuplexRequest {
    std::uint32_t sample_rate = 48000;
    std::uint16_t input_channels = 2;
    std::uint16_t output_channels = 2;
    std::uint32_t buffer_frames = 512;
};

/// The rates that both devices have, rising.
std::vector<std::uint32_t> common_sample_rates(const AudioDeviceInfo& input, const AudioDeviceInfo& output);

/// 48000 if listed, else 44100, else the first of the rates nearest to `current`. The list must not be empty.
std::uint32_t choose_fallback_sample_rate(std::span<const std::uint32_t> rates, std::uint32_t current);

/// The requested size brought into the device's range, if it has one.
std::uint32_t clamp_buffer_size(std::uint32_t requested, const std::optional<FrameRange>& supported);

/// The streams nearest to the request, each in its device's finest format. The rate falls back on one that both have,
/// and a device that only runs with more channels than were asked for is opened with all of those.
Result<DuplexConfig> find_compatible_format_for_devices(const AudioDeviceInfo& input, const AudioDeviceInfo& output,
                                                        const DuplexRequest& request);

} // namespace korvel::audio
