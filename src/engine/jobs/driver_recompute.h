#pragma once

#include "base/stop_token.h"
#include "engine/totals.h"
#include "project/drivers_landing.h"
#include "project/project.h"

#include <span>
#include <vector>

/// The recompute of the drivers whose inputs changed: on a project itself, or on a copy that lands afterwards.
namespace korvel::engine {

/// The positions of the drivers whose job key no longer matches.
std::vector<std::size_t> drivers_needing_recompute(const project::Project& project,
                                                   const project::RecomputeSettings& settings);

/// What a recompute makes of a copy of the project.
struct RecomputeResult {
    project::RecomputedDrivers drivers;
    Totals totals;
};

/// Recomputes the drivers of a copy whose job key no longer matches, in parallel, then the totals; once stopped, it
/// leaves out the totals. The body of the recompute thread, and of a recompute on the interface's thread.
RecomputeResult driver_recompute_job(project::Project copy, const TotalsSettings& settings, const StopToken& stop = {});

} // namespace korvel::engine
