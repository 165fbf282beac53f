#pragma once

#include "engine/driver/tests/support/measured_driver.h"
#include "project/tests/support/analysis_inputs.h"

#include <cmath>

namespace korvel::engine::fixtures {

/// A sweep capture with 1 % of second and 0.1 % of third harmonic at every frequency.
inline project::Driver distorting_driver() {
    project::Driver driver = measured_driver();
    project::OffAxisMeasurement& capture = driver.measurements[0];
    capture.ir_captured_via_software = true;
    capture.ess_start_freq_hz = 20.0;
    capture.ess_end_freq_hz = 20000.0;
    capture.ess_duration_seconds = 1.0;
    dsp::Signal before(16000);
    for (const auto& [order, ratio] : {std::pair{2.0, 0.01}, {3.0, 0.001}})
        before[16100 - std::lround(rate * std::log(order) / std::log(1000.0))] = ratio;
    capture.dist_spk_ir = before;
    rebuild(driver);
    return driver;
}

/// The same, its distortion analysed as it asks, over `project::fixtures::analysed_points`.
inline project::Driver analysed_distorting_driver() {
    project::Driver driver = distorting_driver();
    analyse_distortion(driver, project::fixtures::analysed_points, std::nullopt);
    return driver;
}

} // namespace korvel::engine::fixtures
