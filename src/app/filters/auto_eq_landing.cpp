#include "app/filters/auto_eq_landing.h"

#include "engine/modal_filters.h"
#include "project/auto_eq_landing.h"

#include <optional>
#include <utility>

namespace korvel::app {

project::Change bring_modal_filters_in_step(project::Project& project, engine::AutoEqQueue& queue,
                                            acoustics::RoomAnalysisCache& room_analysis, const WakeUp& wake_up) {
    std::optional<project::AutoEqFilterList> list =
        engine::refresh_modal_filters(project, queue, room_analysis, wake_up);
    if (!list)
        return project::Change::None;
    return project::apply_auto_eq_landing(project, {.lists = {std::move(*list)}});
}

} // namespace korvel::app
