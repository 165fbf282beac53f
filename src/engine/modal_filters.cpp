#include "engine/modal_filters.h"

#include "acoustics/room/modal_filters.h"
#include "dsp/design/iir_set.h"
#include "engine/auto_eq/runner.h"
#include "project/iir_q_platform.h"

#include <algorithm>

namespace korvel::engine {

namespace {

/// The room-mode filters that the analysis of the project's positions gives beside `current`, or nothing while it is
/// computed.
std::optional<std::vector<dsp::IIRFilter>> wanted_modal_filters(const project::Project& project,
                                                                std::span<const dsp::IIRFilter> current,
                                                                acoustics::RoomAnalysisCache& room_analysis,
                                                                const WakeUp& wake_up) {
    if (!project.auto_eq.params.room_modes || !project.is_room_calibration())
        return std::vector<dsp::IIRFilter>{};
    const acoustics::RoomAnalysisKey key = acoustics::room_analysis_key(project);
    if (key.empty())
        return std::vector<dsp::IIRFilter>{};
    const acoustics::SharedRoomAnalysis analysis = ensure_room_analysis(room_analysis, key, wake_up);
    if (room_analysis.failed_for(key))
        return std::vector<dsp::IIRFilter>{};
    if (!analysis || !room_analysis.is_of(key))
        return std::nullopt;
    return acoustics::modal_filters(*analysis, project.auto_eq.params, current);
}

} // namespace

std::optional<project::AutoEqFilterList> refresh_modal_filters(const project::Project& project, AutoEqQueue& queue,
                                                               acoustics::RoomAnalysisCache& room_analysis,
                                                               const WakeUp& wake_up) {
    return refresh_modal_filters(project, project.auto_eq.filters, queue, room_analysis, wake_up);
}

std::optional<project::AutoEqFilterList>
refresh_modal_filters(const project::Project& project, std::span<const dsp::IIRFilter> current, AutoEqQueue& queue,
                      acoustics::RoomAnalysisCache& room_analysis, const WakeUp& wake_up) {
    const std::optional<std::vector<dsp::IIRFilter>> modal =
        wanted_modal_filters(project, current, room_analysis, wake_up);
    queue.modal_filters_waiting = !modal;
    if (!modal)
        return std::nullopt;
    std::vector<dsp::IIRFilter> filters = dsp::replace_modal_filters(current, *modal);
    if (std::ranges::equal(filters, current))
        return std::nullopt;
    return auto_eq_filter_list(project, AutoEqTarget::global(), std::move(filters));
}

AutoEqRoomModeStatus auto_eq_room_mode_status(const project::Project& project,
                                              acoustics::RoomAnalysisCache& room_analysis, WakeUp wake_up) {
    if (!project.is_room_calibration())
        return {};
    AutoEqRoomModeStatus status{.available = true};
    const acoustics::RoomAnalysisKey key = acoustics::room_analysis_key(project);
    if (key.empty())
        return status;
    const acoustics::SharedRoomAnalysis analysis = ensure_room_analysis(room_analysis, key, std::move(wake_up));
    status.analysing = room_analysis.computing();
    if (analysis && room_analysis.is_of(key))
        status.correctable_modes = acoustics::correctable_mode_count(*analysis);
    return status;
}

dsp::QConvention peq_q_convention(const project::Project& project) {
    return project::q_convention_of(project::iir_q_platform_in_force(project));
}

} // namespace korvel::engine
