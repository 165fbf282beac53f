#pragma once

#include "audio/sample_format.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel::audio {

enum class Direction : std::uint8_t { Input, Output };

/// The buffer sizes that a device accepts.
struct FrameRange {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
};

/// One format at one rate, and what a device offers with them.
struct DeviceMode {
    SampleFormat format = SampleFormat::F32;
    std::uint32_t sample_rate = 48000;
    std::uint16_t min_channels = 1;
    std::uint16_t max_channels = 2;
    std::optional<FrameRange> buffer_frames;
};

/// One direction of a device.
struct AudioDeviceInfo {
    std::string name;
    bool is_default = false;
    std::vector<DeviceMode> modes;

    /// The rates of its modes, rising.
    std::vector<std::uint32_t> sample_rates() const;
    /// The most channels that it has in this direction.
    std::uint16_t max_channels() const;
};

/// The devices that could be opened, in the order in which they are offered to the user.
struct DeviceLists {
    std::vector<AudioDeviceInfo> inputs;
    std::vector<AudioDeviceInfo> outputs;
    /// The sound servers' plug-ins that were left unopened because their server is not running.
    std::vector<std::string> without_server;

    const std::vector<AudioDeviceInfo>& of(Direction direction) const {
        return direction == Direction::Input ? inputs : outputs;
    }
};

/// How one stream is opened.
struct StreamConfig {
    std::string device;
    SampleFormat format = SampleFormat::F32;
    std::uint32_t sample_rate = 48000;
    std::uint16_t channels = 2;
    std::uint32_t buffer_frames = 512; ///< Every callback gets exactly this many.
};

/// An input and an output stream with one rate and one buffer size.
struct DuplexConfig {
    StreamConfig input;
    StreamConfig output;

    std::uint32_t sample_rate() const { return input.sample_rate; }
};

} // namespace korvel::audio
