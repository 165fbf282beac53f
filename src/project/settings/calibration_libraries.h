#pragma once

#include "project/calibration.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel::project {

/// The calibrations that drivers choose from, and the names of those that new drivers get.
struct CalibrationLibraries {
    std::vector<MicCalibration> mic_calibrations;
    std::optional<std::string> default_mic_calibration;
    std::vector<SoundcardCalibration> soundcard_calibrations;
    std::optional<std::string> default_soundcard_calibration;

    bool operator==(const CalibrationLibraries&) const = default;
};

} // namespace korvel::project
