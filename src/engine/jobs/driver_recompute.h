#pragma once

#include "base/stop_token.h"
#include "engine/totals.h"
#include "project/project.h"

#include <vector>

/// The recompute of the drivers whose inputs changed: on a project itself, or on a copy that lands afterwards.
namespace korvel::engine {

/// The positions of the drivers whose job key no longer matches.
std::vector<std::size_t> drivers_needing_recompute(const project::Project& project,
                                                   const project::RecomputeSettings& settings);

/// Recomputes those drivers in place and in parallel, and returns their positions.
std::vector<std::size_t> recompute_changed_drivers(project::Project& project,
                                                   const project::RecomputeSettings& settings);

/// What a recompute makes of a copy of the project.
struct RecomputeResult {
    std::vector<project::Driver> drivers;
    std::vector<std::size_t> recomputed; ///< Their positions; the others are as they came.
    Totals totals;
};

/// The body of the recompute thread. Once stopped, it leaves out the totals.
RecomputeResult driver_recompute_job(project::Project copy, const TotalsSettings& settings, const StopToken& stop);

/// Whether a job's copy stands for this driver still: the same uid, and the same rebuilt responses at the same angles.
bool has_same_measurements(const project::Driver& driver, const project::Driver& copy);

/// Moves the results of a recomputed copy into the driver and leaves its settings alone, edited meanwhile or not.
/// Refuses a copy that no longer has the driver's measurements.
bool land_recomputed_driver(project::Driver& driver, project::Driver computed);

/// Offers each recomputed driver to the project. True when all landed and the list of drivers is still the job's, so
/// that the totals apply too.
bool land_recomputed_drivers(project::Project& project, RecomputeResult& result);

} // namespace korvel::engine
