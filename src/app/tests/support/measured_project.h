#pragma once

#include "project/tests/support/sample_projects.h"

#include <utility>
#include <vector>

namespace korvel::app {

/// A project of `drivers` drivers, each measured as one unwindowed impulse at 48 kHz that arrives a sample later than
/// the one before it.
inline project::Project measured_project(std::size_t drivers) {
    project::Project project = project::project_of(drivers);
    for (project::Driver& driver : project.speakers) {
        std::vector<double> impulse(512);
        impulse[20 + driver.id] = 1.0;
        driver.measurements[0].raw_spk_ir = Samples(std::move(impulse));
        driver.init_fs = 48000;
        driver.ir_window_enabled = false;
    }
    return project;
}

} // namespace korvel::app
