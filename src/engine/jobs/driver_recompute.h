#pragma once

#include "base/stop_token.h"
#include "engine/totals.h"
#include "project/project.h"

#include <span>
#include <vector>

/// The recompute of the drivers whose inputs changed: on a project itself, or on a copy that lands afterwards.
namespace korvel::engine {

/// The positions of the drivers whose job key no longer matches.
std::vector<std::size_t> drivers_needing_recompute(const project::Project& project,
                                                   const project::RecomputeSettings& settings);

/// The drivers of a recomputed copy of the project, for the project to take in with land_recomputed_drivers().
struct RecomputedDrivers {
    std::vector<project::Driver> drivers;
    std::vector<std::size_t> recomputed; ///< Their positions; the others are as they came.
};

/// What a recompute makes of a copy of the project.
struct RecomputeResult {
    RecomputedDrivers drivers;
    Totals totals;
};

/// Recomputes the drivers of a copy whose job key no longer matches, in parallel, then the totals; once stopped, it
/// leaves out the totals. The body of the recompute thread, and of a recompute on the interface's thread.
RecomputeResult driver_recompute_job(project::Project copy, const TotalsSettings& settings, const StopToken& stop = {});

/// Whether a job's copy stands for this driver still: the same uid, and the same rebuilt responses at the same angles.
bool has_same_measurements(const project::Driver& driver, const project::Driver& copy);

/// Moves the results of a recomputed copy into the driver and leaves its settings alone, edited meanwhile or not.
/// Refuses a copy that no longer has the driver's measurements.
bool land_recomputed_driver(project::Driver& driver, project::Driver computed);

/// Offers each recomputed driver to the project's drivers. True when the list of drivers is still the job's, so that
/// the totals apply too.
bool land_recomputed_drivers(std::span<project::Driver> drivers, RecomputedDrivers result);

} // namespace korvel::engine
