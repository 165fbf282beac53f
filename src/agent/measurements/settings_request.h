#pragma once

#include "agent/measurements/measurement_tools.h"
#include "dsp/signal/harmonic_window.h"

/// What a call asks to change in a driver's measurement settings, with every value checked.
namespace korvel::agent {

/// Where a driver's time window is put, before any bound that is given.
enum class WindowAction : std::uint8_t { Auto, Reset };

/// An entry of a library by its exact name, or none.
struct CalibrationChoice {
    std::optional<std::string> name;
};

/// The keys of the sweep.
struct SweepRequest {
    std::optional<double> start_hz;
    std::optional<double> end_hz; ///< 0 for Auto.
    std::optional<double> duration_s;
    std::optional<double> level_db;
    std::optional<std::uint32_t> averages;
    std::optional<std::size_t> output_channel; ///< From 0.
};

/// Whatever is absent stays as it is.
struct SettingsRequest {
    std::optional<bool> ir_window;
    std::optional<bool> adaptive_window;
    std::optional<double> window_start_ms;
    std::optional<double> window_stop_ms;
    std::optional<WindowAction> window_action;
    std::optional<double> delay_compensation_ms;
    bool auto_detect_delay = false;
    std::optional<bool> sync_delay_to_all;
    std::optional<bool> timing_rebuilt;
    std::optional<CalibrationChoice> mic_calibration;
    std::optional<CalibrationChoice> soundcard_calibration;
    SweepRequest sweep;
    std::optional<dsp::HarmonicWindow> harmonic_window;
    std::optional<double> level_offset_db;
};

/// Reads the call for a driver that exists, and changes nothing.
Result<SettingsRequest> read_settings_request(const MeasurementToolCall& call, std::size_t driver_index);

} // namespace korvel::agent
