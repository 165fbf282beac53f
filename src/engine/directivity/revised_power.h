#pragma once

#include "dsp/signal/types.h"
#include "engine/directivity/cta2034.h"
#include "engine/response/filter_chain.h"
#include "project/project.h"

#include <optional>

/// The revised sound power of a loudspeaker, way by way.
namespace korvel::engine {

/// The revised sound power of the enabled drivers through their own filters, as (frequency, power) pairs before the
/// global filters: each way a point source where its cones sit on its enclosure. Empty when an enabled driver with
/// measurements has no such place, or a way gives no model.
dsp::Curve sound_power_revised_for_drivers(const project::Project& project);

/// The revised sound power of the loudspeaker through the global filters, as amplitudes on the frequencies of `grid`.
/// Empty when it cannot be rebuilt way by way.
dsp::Curve filtered_sound_power_revised(const project::Project& project, const GlobalFilterCopy& global_filters,
                                        dsp::CurveView grid);

/// The revised sound power of one source over the whole sphere, from its magnitudes on both orbits, as (frequency,
/// power) pairs at 48 points per octave from the first frequency of its first curve (10 Hz at least) to 0.98 of its
/// last; nothing when its measurements give no model.
std::optional<dsp::Curve> driver_sound_power_revised(SourceCurves source);

} // namespace korvel::engine
