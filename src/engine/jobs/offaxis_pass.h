#pragma once

#include "engine/directivity_curves.h"
#include "engine/driver/offaxis.h"
#include "engine/totals.h"
#include "project/project.h"

#include <mutex>
#include <optional>
#include <vector>

/// The slow second pass of a recompute: the curves of every measured angle, and all that follows from them.
namespace korvel::engine {

/// The inputs of one pass. The drivers' filters and the totals are up to date.
struct OffAxisDiJob {
    project::Project project;
    TotalsSettings settings;
    Totals totals;
    DirectivityExtras extras;
};

/// What one pass leaves to the next.
struct OffAxisWorkerState {
    std::mutex in_use; ///< A cancelled pass may still be on its way out when the next one starts.
    std::vector<IirPrefilterCache> measurement_cache; ///< One for each driver.
};

/// The curves of every measured angle that a pass computed, for the project's drivers to take.
struct OffAxisCurves {
    std::vector<project::Driver> drivers;
    std::vector<std::size_t> computed; ///< Their positions; the others were current already.
};

/// The outcome of a pass.
struct OffAxisDiResult {
    OffAxisCurves curves;
    DirectivityCurves directivity;
    std::optional<Totals> totals; ///< When the global correction aims at an average over the angles.
};

/// Whether there is a measurement that the driver recompute leaves to this pass, or a directivity index to compute.
bool has_offaxis_work(const project::Project& project, const project::RecomputeSettings& settings, bool compute_di);

/// Runs a pass on the background pool; nothing once it is stopped.
std::optional<OffAxisDiResult> offaxis_di_worker(OffAxisDiJob job, OffAxisWorkerState& state, const StopToken& stop);

/// Moves the curves of the computed drivers into the project's drivers, but for those that the driver recompute
/// makes; a driver whose measurements have changed since the pass took none.
void merge_offaxis_measurements(std::vector<project::Driver>& speakers, OffAxisCurves curves);

} // namespace korvel::engine
