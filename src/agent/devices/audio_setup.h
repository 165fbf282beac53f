#pragma once

#include "agent/devices/device_tools.h"
#include "agent/tools/params.h"
#include "app/parts.h"
#include "project/settings/calibration_libraries.h"

/// The sound devices as the assistant sees and sets them up, as the Audio Settings tab does.
namespace korvel::agent {

std::vector<ToolOf<DeviceToolsSlice>> audio_setup_tools();

/// The host, devices, rates, channels, timing reference, default sweep, devices found and the calibrations.
std::string describe_audio_setup(const capture::AudioManager& audio, const project::CalibrationLibraries& libraries,
                                 const app::LoopbackCalibration& loopback);

/// The calibration libraries, their defaults and the sound-card calibration under way, as the last section.
std::string describe_calibrations_for_assistant(const project::CalibrationLibraries& libraries,
                                                const app::LoopbackCalibration& loopback);

/// Whether the devices are being listed in the background.
bool devices_being_listed(const capture::AudioManager& audio);

/// "\"a\", \"b\"" and "48000, 96000", as the answers list names and numbers.
std::string quoted_names(std::span<const std::string> names);
std::string number_list(std::span<const std::uint32_t> numbers);

/// Starts listing the devices if nobody has yet.
void ensure_audio_manager(capture::AudioManager& audio);

/// A channel from 1 to `count`, as an index from 0.
std::optional<std::size_t> read_channel_param(ParamReader& read, std::string_view key, std::size_t count);

} // namespace korvel::agent
