#include "project/computed_work.h"

#include <utility>

namespace korvel::project {

WorkLanded land_computed_work(Project& project, ComputedWork work) {
    WorkLanded landed;
    if (work.angles)
        merge_offaxis_measurements(project.speakers, std::move(*work.angles));
    landed.auto_eq = apply_auto_eq_landing(project, work.auto_eq);
    if (work.rebuilt)
        landed.all_rebuilt = land_rebuilt_drivers(project.speakers, std::move(*work.rebuilt));
    if (work.recomputed)
        landed.same_drivers = land_recomputed_drivers(project.speakers, std::move(*work.recomputed));
    if (work.start)
        take_recompute_start(project, std::move(*work.start));
    if (work.global_fir_delay_ms)
        project.global_fir_delay_ms = *work.global_fir_delay_ms;
    return landed;
}

} // namespace korvel::project
