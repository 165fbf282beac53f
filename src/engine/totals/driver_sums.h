#pragma once

#include "dsp/signal/types.h"
#include "project/project.h"

namespace korvel::engine {

/// An impulse response made of all drivers, and the delay that lining them up has given it.
struct FilteredSum {
    dsp::Signal ir;
    double max_delay_compensation = 0.0; ///< ms.
};

/// The drivers' filtered on-axis responses added up; in room calibration, the average of the enabled positions.
FilteredSum sum_filtered(const project::Project& project);

/// The FIRs that the drivers play, added up whether they are enabled or not; a driver that plays none adds nothing,
/// as the FIR view draws nothing of it.
dsp::Signal sum_filters(const project::Project& project);

} // namespace korvel::engine
