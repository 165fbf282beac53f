#pragma once

#include "base/samples.h"
#include "dsp/signal/calibration.h"
#include "dsp/signal/harmonic_window.h"
#include "engine/directivity/angles.h"
#include "engine/driver/handed_back.h"
#include "project/driver.h"

#include <cstddef>
#include <optional>

namespace korvel::engine {

/// What a driver's calibrations make of the magnitudes of a sweep capture.
struct DistortionCalibration {
    std::optional<dsp::CalibrationCurve> mic_curve;
    double level_gain = 1.0;
    Samples soundcard_magnitude; ///< From 0 Hz to half the rate; counts from two values up.
    double sample_rate = 0.0;

    /// The linear factor at a frequency.
    double factor_at(double freq_hz) const;
};

/// The measurement with H2 to H5 separated from its sweep capture into its `distortion()`, and what they were computed
/// with noted there, for the caller to write where it belongs.
[[nodiscard]] project::OffAxisMeasurement
compute_measurement_harmonics(project::OffAxisMeasurement measurement, std::size_t sample_rate,
                              std::size_t spectrum_points, const std::optional<dsp::HarmonicWindow>& window);

/// The driver with the distortion ratios of the measurement at `angles`, or of all, computed, and the fewest harmonics
/// found in one of them (fewer than two means a weak signal), 6 when none could be analysed, and 0 when there is no
/// capture.
[[nodiscard]] HandedBack<std::size_t> compute_thd_after_capture(project::Driver driver, std::size_t fft_len,
                                                                std::optional<AnglePair> angles);

} // namespace korvel::engine
