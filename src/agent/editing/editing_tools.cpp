#include "agent/editing/editing_tools.h"

namespace korvel::agent {

std::vector<Tool> editing_tools() {
    return {new_project_tool(), recent_projects_tool(),  set_project_tool(),    edit_drivers_tool(),
            set_driver_tool(),  set_crossover_tool(),    link_crossover_tool(), set_correction_tool(),
            set_iir_tool(),     set_target_curve_tool(), set_auto_eq_tool(),    auto_eq_tool(),
            auto_align_tool(),  auto_level_tool()};
}

} // namespace korvel::agent
