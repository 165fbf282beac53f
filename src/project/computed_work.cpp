#include "project/computed_work.h"

#include <tuple>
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
    return landed;
}

void land_inline_recompute(Project& project, InlineRecompute work) {
    if (work.rebuilt)
        std::ignore = land_rebuilt_drivers(project.speakers, std::move(*work.rebuilt));
    if (work.start)
        take_recompute_start(project, std::move(*work.start));
    if (work.recomputed)
        std::ignore = land_recomputed_drivers(project.speakers, std::move(*work.recomputed));
}

} // namespace korvel::project
