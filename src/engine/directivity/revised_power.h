#pragma once

#include "dsp/signal/types.h"
#include "project/project.h"

/// The revised sound power of a loudspeaker, way by way.
namespace korvel::engine {

/// The revised sound power of the enabled drivers through their own filters, as (frequency, power) pairs before the
/// global filters: each way a point source where its cones sit on its enclosure. Empty when an enabled driver with
/// measurements has no such place, or a way gives no model.
dsp::Curve sound_power_revised_for_drivers(const project::Project& project);

} // namespace korvel::engine
