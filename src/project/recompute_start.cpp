#include "project/recompute_start.h"

#include <algorithm>

namespace korvel::project {

void take_recompute_start(Project& project, RecomputeStart start) {
    const std::size_t count = std::min(project.speakers.size(), start.driver_uids.size());
    for (std::size_t i = 0; i < count; ++i)
        project.speakers[i].uid = start.driver_uids[i];
    project.global_iir_sos = std::move(start.global_iir_sos);
    project.auto_eq_sos = std::move(start.auto_eq_sos);
}

} // namespace korvel::project
