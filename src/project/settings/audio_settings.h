#pragma once

#include "project/sweep_parameters.h"
#include "records/describe.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel::project {

/// How a recording is placed in time: not at all, by a loopback cable, or by a chirp played before the sweep.
enum class TimingReferenceMode : std::uint8_t { None, Electric, Acoustic };

/// The devices last chosen under one audio host.
struct HostDevices {
    std::string host;
    std::optional<std::string> input_device_name;
    std::optional<std::string> output_device_name;

    bool operator==(const HostDevices&) const = default;
};

/// The single microphone calibration of the versions that had no library.
struct CalibrationData {
    double sens_factor_db = 0.0;
    std::vector<std::pair<double, double>> frequency_error_pairs; ///< Hz, dB.

    bool operator==(const CalibrationData&) const = default;
};

/// The sound card, its channels and the defaults of a measurement. Channels count from 0.
struct AudioSettings {
    std::optional<std::string> host_name;          ///< None: the audio manager chooses.
    std::optional<std::string> input_device_name;  ///< None: not chosen yet.
    std::optional<std::string> output_device_name; ///< None: not chosen yet.
    std::vector<HostDevices> host_devices;
    std::uint32_t sample_rate = 48000;
    std::uint32_t buffer_size = 512; ///< Frames.
    std::uint16_t input_channels = 1;
    std::uint16_t output_channels = 2;

    std::size_t measurement_input_channel = 0;
    std::size_t measurement_output_channel = 0;
    double input_gain_compensation_db = 0.0;
    bool disable_measurement_confirmation = false;

    TimingReferenceMode timing_reference_mode = TimingReferenceMode::None;
    std::size_t timing_ref_electric_output_channel = 1;
    std::size_t timing_ref_electric_input_channel = 1;
    double timing_ref_electric_level_db = -6.0;
    std::size_t timing_ref_acoustic_output_channel = 1;
    double timing_ref_acoustic_level_db = -6.0;
    double timing_ref_offset_ms = 5.0; ///< Positive places the impulse later.

    double default_sweep_duration_seconds = 5.0;
    double default_sweep_level_db = -6.0;
    double default_sweep_start_freq = 1.0; ///< Hz.
    double default_sweep_end_freq = 0.0;   ///< Hz; 0 is automatic.

    /// Found only in old state files; start-up moves the calibration into the library.
    std::optional<std::string> calibration_file_path;
    std::optional<CalibrationData> calibration_data;

    bool operator==(const AudioSettings&) const = default;
};

/// What the capture engine of a driver's window keeps between runs.
struct CaptureSettings {
    SweepParameters sweep_params;
    std::size_t output_channel = 0;

    bool operator==(const CaptureSettings&) const = default;
};

records::Codec<TimingReferenceMode> describe(records::Of<TimingReferenceMode>);
records::Codec<HostDevices> describe(records::Of<HostDevices>);
records::Codec<CalibrationData> describe(records::Of<CalibrationData>);
records::Codec<AudioSettings> describe(records::Of<AudioSettings>);
records::Codec<CaptureSettings> describe(records::Of<CaptureSettings>);

} // namespace korvel::project
