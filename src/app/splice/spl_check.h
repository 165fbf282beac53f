#pragma once

#include "project/calibration.h"
#include "project/splice.h"

#include <expected>
#include <optional>
#include <string>

namespace korvel::app {

/// What the far-field side of the SPL check needs of the driver.
struct FarFieldLevel {
    const std::optional<project::SplCalibration>& spl_calibration;
    const std::optional<project::MicCalibration>& mic_calibration;
    bool captured_here = false; ///< The on-axis measurement was captured by Korvel, not imported.
    double level_offset_db = 0.0;
    double sweep_level_db = 0.0; ///< Of the on-axis measurement, dBFS.
};

/// The gain in dB that the prediction needs to meet the far field, known in advance when both the near-field input
/// and the driver are SPL-calibrated and the captures were made alike; else why it is not known.
std::expected<double, std::string> splice_spl_calibration_check(const project::SpliceProject& splice,
                                                                const FarFieldLevel& far_field);

} // namespace korvel::app
