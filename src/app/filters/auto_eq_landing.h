#pragma once

#include "acoustics/room/room_analysis_cache.h"
#include "base/job.h"
#include "engine/auto_eq/queue.h"
#include "engine/recompute_ask.h"
#include "project/change.h"
#include "project/project.h"

namespace korvel::engine {
class Engine;
}

/// Where the filters that the Auto EQ's runs and the room's modes find are written into the project.
namespace korvel::app {

/// Polls the engine's Auto EQ, handing it what the project asks, and writes the filters that it hands back: the runs
/// that landed and the room's filters that a global run starts from. Says what that changed, for the commit to raise.
/// Called once a frame.
[[nodiscard]] project::Change land_auto_eq_work(project::Project& project, engine::Engine& engine,
                                                engine::RecomputeAsk ask, bool user_is_interacting);

/// Brings the room-mode filters at the end of the global Auto EQ in step with the room's modes, after its Room modes
/// switch was turned; see `engine::refresh_modal_filters`, which holds the global Auto EQ while the room is analysed.
[[nodiscard]] project::Change bring_modal_filters_in_step(project::Project& project, engine::AutoEqQueue& queue,
                                                          acoustics::RoomAnalysisCache& room_analysis,
                                                          const WakeUp& wake_up);

} // namespace korvel::app
