#pragma once

#include "dsp/design/peq_q.h"
#include "project/project.h"

namespace korvel::engine {

/// Brings the room-mode filters of the global Auto EQ in step with the room's modes, and asks for a recompute when
/// that changes the list. No mode is known without a room analysis, so those that a project came with are removed.
void refresh_modal_filters(project::Project& project);

/// What the global IIR panel shows beside the filters.
struct AutoEqRoomModeStatus {
    bool room_modes_available = false; ///< Only in room calibration.
    double max_frequency_hz = 22000.0;
    bool global_job_pending = false;
    dsp::QConvention q_class = dsp::QConvention::Cookbook;
};

/// The status of the global IIR panel, given whether a global Auto EQ run is queued or running.
AutoEqRoomModeStatus auto_eq_room_mode_status(const project::Project& project, bool global_job_pending);

/// How the widths of this project's peaking filters are shown and entered.
dsp::QConvention peq_q_convention(const project::Project& project);

} // namespace korvel::engine
