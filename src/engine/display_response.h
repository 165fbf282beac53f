#pragma once

#include "base/samples.h"
#include "project/shared_curve.h"

namespace korvel::engine {

/// One response as the graphs draw it; a part that it does not have is empty. A copy shares the points.
struct DisplayResponse {
    Samples ir;
    project::SharedCurve resp_pts;  ///< Linear magnitude.
    project::SharedCurve gd_pts;    ///< Seconds.
    project::SharedCurve phase_pts; ///< Degrees, wrapped unless the project's `unwrap_phase` is set.
    /// Of a summed loudspeaker only: the phase over log10 Hz within the frequency axis, time-centred on request.
    project::SharedCurve phase_view_pts;

    bool operator==(const DisplayResponse&) const = default;
};

} // namespace korvel::engine
