#pragma once

#include "base/samples.h"
#include "engine/rebuild/calibration.h"
#include "project/driver.h"

#include <cstddef>

namespace korvel::engine {

/// The response through the driver's time window, cut after its tail. A window over all `reference_length` samples
/// is no window.
Samples window_and_truncate_ir(const project::DriverSettings& driver, const Samples& ir, std::size_t reference_length);

/// Whether a measurement has samples but no windowed response yet.
bool has_unbuilt_measurement(const project::Driver& driver);

/// Whether every `windowed_ir` is what the driver's measurements and settings give now.
bool windowed_irs_are_current(const project::Driver& driver);

/// The driver with its window, calibrations, level and measurements noted as applied. A new calibration or level marks
/// it changed.
[[nodiscard]] project::Driver record_applied_state(project::Driver driver);

/// The driver with every measurement calibrated, windowed and levelled into its `windowed_ir`, unless nothing has
/// changed.
[[nodiscard]] project::Driver update_windowed_ir(project::Driver driver, const StepObserver& calibration_progress = {},
                                                 const StepObserver& window_progress = {});

} // namespace korvel::engine
