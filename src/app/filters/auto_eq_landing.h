#pragma once

#include "acoustics/room/room_analysis_cache.h"
#include "base/job.h"
#include "engine/auto_eq/queue.h"
#include "project/change.h"
#include "project/project.h"

/// Where the filters that the room's modes find are written into the project; those of the Auto EQ's runs land with
/// the rest of the engine's work (`land_computed_work`, "app/commit.h").
namespace korvel::app {

/// Brings the room-mode filters at the end of the global Auto EQ in step with the room's modes, after its Room modes
/// switch was turned; see `engine::refresh_modal_filters`, which holds the global Auto EQ while the room is analysed.
[[nodiscard]] project::Change bring_modal_filters_in_step(project::Project& project, engine::AutoEqQueue& queue,
                                                          acoustics::RoomAnalysisCache& room_analysis,
                                                          const WakeUp& wake_up);

} // namespace korvel::app
