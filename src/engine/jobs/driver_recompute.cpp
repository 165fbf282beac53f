#include "engine/jobs/driver_recompute.h"

#include "base/parallel.h"
#include "engine/driver/distortion.h"
#include "engine/driver/recompute.h"

#include <algorithm>

namespace korvel::engine {
std::vector<std::size_t> drivers_needing_recompute(const project::Project& project,
                                                   const project::RecomputeSettings& settings) {
    std::vector<std::size_t> stale;
    for (std::size_t i = 0; i < project.speakers.size(); ++i)
        if (!project::job_key_matches(project.speakers[i].job_key, project.speakers[i], settings))
            stale.push_back(i);
    return stale;
}

namespace {

/// Recomputes those drivers in place and in parallel, and returns their positions.
std::vector<std::size_t> recompute_changed_drivers(project::Project& copy, const project::RecomputeSettings& settings) {
    const std::vector<std::size_t> stale = drivers_needing_recompute(copy, settings);
    parallel_for(stale.size(), [&](std::size_t i) {
        project::Driver& driver = copy.speakers[stale[i]];
        driver = recompute_filters(std::move(driver), settings);
        driver.offaxis_job_key.reset();
    });
    return stale;
}

} // namespace

RecomputeResult driver_recompute_job(project::Project copy, const TotalsSettings& settings, const StopToken& stop) {
    RecomputeResult result;
    result.drivers.recomputed = recompute_changed_drivers(copy, settings);
    if (!stop.is_raised())
        result.totals = compute_totals(copy, settings);
    result.drivers.drivers = std::move(copy.speakers);
    return result;
}

} // namespace korvel::engine
