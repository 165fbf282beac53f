#include "agent/editing/editing_tools.h"

#include "app/state/app_state.h"

namespace korvel::agent {

ChangeSlice EditingToolsSlice::change() const {
    return {project, engine, toasts, session.project_path, commits};
}

DescribedProject EditingToolsSlice::described() const {
    return {project, engine, session.project_path, commits.unsaved_changes};
}

std::vector<EditingTool> editing_tools() {
    return {new_project_tool(), recent_projects_tool(),  set_project_tool(),    edit_drivers_tool(),
            set_driver_tool(),  set_crossover_tool(),    link_crossover_tool(), set_correction_tool(),
            set_iir_tool(),     set_target_curve_tool(), set_auto_eq_tool(),    auto_eq_tool(),
            auto_align_tool(),  auto_level_tool()};
}

} // namespace korvel::agent
