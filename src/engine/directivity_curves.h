#pragma once

#include "engine/directivity/virtual_driver.h"
#include "project/project.h"
#include "project/shared_curve.h"

#include <array>

namespace korvel::engine {

/// The CTA-2034 curves of the whole loudspeaker, as linear magnitudes unless said otherwise.
/// A curve that the project does not show, or that the measured angles cannot give, is empty.
struct DirectivityCurves {
    project::SharedCurve di_pts; ///< dB; computed whether it is shown or not.
    project::SharedCurve listening_window_pts;
    project::SharedCurve predicted_in_room_pts;
    project::SharedCurve early_reflections_pts;
    project::SharedCurve sound_power_pts;
    project::SharedCurve early_reflections_di_pts; ///< dB.
    project::SharedCurve pir_revised_pts;
    project::SharedCurve early_pir_revised_pts;
    project::SharedCurve sound_power_revised_pts;       ///< Rebuilt way by way; the in-room revised curves take it.
    std::array<project::SharedCurve, 5> er_bounces_pts; ///< Floor, ceiling, front wall, side wall, rear wall.

    /// The loudspeaker as one driver, through the global filters; empty unless the sonogram window is open.
    VirtualDriver sonogram_vd;
};

/// What to compute besides the curves that the project shows.
struct DirectivityExtras {
    bool compute_di = false;
    bool sonogram_open = false;
};

/// Whether an enabled driver was measured anywhere but on axis.
bool has_offaxis_measurements(const project::Project& project);

/// The curves that the project shows, from drivers whose every measurement is up to date. Incomplete once stopped.
DirectivityCurves compute_directivity_curves(const project::Project& project, const GlobalFilterCopy& global_filters,
                                             const SpectrumSettings& spectrum, DirectivityExtras extras,
                                             const StopToken& stop = {});

} // namespace korvel::engine
