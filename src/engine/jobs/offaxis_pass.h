#pragma once

#include "engine/directivity_curves.h"
#include "engine/driver/offaxis.h"
#include "engine/totals.h"
#include "project/drivers_landing.h"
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

/// The outcome of a pass.
struct OffAxisDiResult {
    project::OffAxisCurves curves;
    DirectivityCurves directivity;
    std::optional<Totals> totals; ///< When the global correction aims at an average over the angles.
};

/// Whether there is a measurement that the driver recompute leaves to this pass, a directivity index to compute, or a
/// measured loudspeaker for the open sonogram window.
bool has_offaxis_work(const project::Project& project, const project::RecomputeSettings& settings,
                      DirectivityExtras extras);

/// Runs a pass on the background pool; nothing once it is stopped.
std::optional<OffAxisDiResult> offaxis_di_worker(OffAxisDiJob job, OffAxisWorkerState& state, const StopToken& stop);

} // namespace korvel::engine
