#pragma once

#include "acoustics/room/room_analysis_cache.h"
#include "dsp/design/peq_q.h"
#include "engine/auto_eq/queue.h"
#include "project/auto_eq_landing.h"
#include "project/project.h"

#include <optional>
#include <span>

namespace korvel::engine {

/// The global Auto EQ's list with its room-mode filters brought in step with the room's modes; nothing when that
/// changes nothing. With the Room modes switch off, outside room calibration or without a position, it drops them.
/// While the cache has no analysis of these positions, nothing changes: the analysis is started in the background,
/// `wake_up` asks for a frame once it is done, and the queue's `modal_filters_waiting` holds the global Auto EQ until
/// its poll has asked again. The project takes the list with `project::apply_auto_eq_landing`.
[[nodiscard]] std::optional<project::AutoEqFilterList>
refresh_modal_filters(const project::Project& project, AutoEqQueue& queue, acoustics::RoomAnalysisCache& room_analysis,
                      const WakeUp& wake_up);

/// The same from `current`, a global list that the project has yet to take.
[[nodiscard]] std::optional<project::AutoEqFilterList>
refresh_modal_filters(const project::Project& project, std::span<const dsp::IIRFilter> current, AutoEqQueue& queue,
                      acoustics::RoomAnalysisCache& room_analysis, const WakeUp& wake_up);

/// What the Auto EQ card says about the room's modes.
struct AutoEqRoomModeStatus {
    bool available = false;            ///< A room calibration, whose modes a filter can act on.
    std::size_t correctable_modes = 0; ///< Modes that ring 25 % longer than the room; 0 until it is analysed.
    bool analysing = false;            ///< The room's analysis is being computed.
};

/// The status of the global Auto EQ's room modes, from the analysis at hand; asks for it in the background, and for a
/// frame through `wake_up` once it is done.
AutoEqRoomModeStatus auto_eq_room_mode_status(const project::Project& project,
                                              acoustics::RoomAnalysisCache& room_analysis, WakeUp wake_up);

/// How the widths of this project's peaking filters are shown and entered.
dsp::QConvention peq_q_convention(const project::Project& project);

} // namespace korvel::engine
