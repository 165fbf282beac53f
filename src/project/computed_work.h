#pragma once

#include "project/auto_eq_landing.h"
#include "project/change.h"
#include "project/drivers_landing.h"
#include "project/recompute_start.h"

#include <optional>

namespace korvel::project {

/// Everything that the engine's jobs finished and started since its last step, for the project to take in at once with
/// land_computed_work(), before anything reads it.
struct ComputedWork {
    std::optional<OffAxisCurves> angles;         ///< The curves of an off-axis pass.
    AutoEqLanding auto_eq;                       ///< The filters of the Auto EQ runs that landed, and the room's.
    std::optional<RebuiltDrivers> rebuilt;       ///< The measurements of a rebuild.
    std::optional<RecomputedDrivers> recomputed; ///< The results of a recompute.
    std::optional<RecomputeStart> start;         ///< What the recompute that starts next begins with.
    std::optional<double> global_fir_delay_ms;   ///< The time of the global FIR's largest tap, of new totals.
    /// The recompute that starts draws the drivers' curves at another level, dB full scale or dB SPL: the graphs of
    /// absolute levels find their range anew. The project keeps nothing of it.
    bool level_scale_changed = false;

    bool empty() const {
        return !angles && auto_eq == AutoEqLanding{} && !rebuilt && !recomputed && !start && !global_fir_delay_ms &&
               !level_scale_changed;
    }
};

/// What became of that work in the project.
struct WorkLanded {
    Change auto_eq = Change::None;    ///< What the Auto EQ's filters changed: an edit of the filters, or nothing.
    std::optional<bool> all_rebuilt;  ///< Whether every rebuilt driver landed.
    std::optional<bool> same_drivers; ///< Whether the project still has the recomputed drivers, so the totals apply.
};

/// Takes the work in, in the order of its fields, each part with its own landing.
WorkLanded land_computed_work(Project& project, ComputedWork work);

} // namespace korvel::project
