#pragma once

#include "base/result.h"
#include "dsp/signal/types.h"
#include "engine/driver/handed_back.h"
#include "project/calibration.h"
#include "project/driver.h"

#include <cstddef>
#include <functional>
#include <optional>

/// Turns a driver's microphone and sound-card calibrations into filters, and applies them.
namespace korvel::engine {

/// Told of each finished piece of work, possibly from several threads at once; may be empty.
using StepObserver = std::function<void()>;

/// The driver with its sound-card correction in `soundcard_filter` and its neighbours, and whether it has a usable
/// one. It is designed only when the calibration or the driver's rate has changed.
[[nodiscard]] HandedBack<bool> generate_soundcard_correction_filter(project::Driver driver);

/// The minimum-phase FIR that undoes a microphone's response and sensitivity.
Result<dsp::Signal> generate_calibration_filter(const project::MicCalibration& mic, std::size_t sample_rate);

/// The driver with the `calibrated_ir` of every measurement up to date, and whether it has a calibration to apply.
[[nodiscard]] HandedBack<bool> calibrate_measurements(project::Driver driver, const StepObserver& on_convolution = {});

} // namespace korvel::engine
