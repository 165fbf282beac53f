#pragma once

#include "base/samples.h"
#include "project/shared_curve.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace korvel::project {

/// The response of a measurement microphone, from its maker's file.
struct MicCalibration {
    std::string name;
    double sens_factor_db = 0.0;
    SharedCurve frequency_error_pairs; ///< Hz, dB.
    std::optional<std::string> serial_number;

    bool operator==(const MicCalibration&) const = default;
};

/// The response of a sound card, measured through a loopback cable.
struct SoundcardCalibration {
    std::string name;
    Samples raw_ir;
    double sample_rate = 0.0;
    std::optional<std::string> serial_number;
    double sweep_start_freq = 1.0; ///< Hz.
    double sweep_end_freq = 0.0;   ///< Hz; 0 or less when not known.

    bool operator==(const SoundcardCalibration&) const = default;
};

/// How an absolute level was found: from a calibrator on the capsule, or from a meter read while noise played.
enum class SplCalibrationMethod : std::uint8_t { Calibrator, SoundLevelMeter };

/// The frequency weighting of a sound level meter.
enum class SplWeighting : std::uint8_t { A, C, Z };

/// The sound pressure that a full-scale input stands for, and the reading that it comes from.
struct SplCalibration {
    double full_scale_spl_db = 0.0;
    bool enabled = true;
    SplCalibrationMethod method = SplCalibrationMethod::Calibrator;
    double reference_spl_db = 94.0;
    double reference_freq_hz = 1000.0;
    SplWeighting weighting = SplWeighting::C;
    double measured_level_dbfs = 0.0;
    std::size_t input_channel = 0;
    double input_gain_compensation_db = 0.0;
    std::optional<std::string> mic_calibration_name; ///< The microphone calibration in use during the reading.
    SharedCurve reading_power;                       ///< Hz, power; lets another microphone curve re-refer the level.
    std::string date;

    bool operator==(const SplCalibration&) const = default;
};

} // namespace korvel::project
