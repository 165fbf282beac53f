#pragma once

#include "agent/tools/tool.h"

/// The tools that design the loudspeaker. Each checks its whole call before it changes anything.
namespace korvel::agent {

std::vector<Tool> editing_tools();

Tool new_project_tool();
Tool recent_projects_tool();
Tool set_project_tool();
Tool edit_drivers_tool();
Tool set_driver_tool();
Tool set_crossover_tool();
Tool link_crossover_tool();
Tool set_correction_tool();
Tool set_iir_tool();
Tool set_target_curve_tool();
Tool set_auto_eq_tool();
Tool auto_eq_tool();
Tool auto_align_tool();
Tool auto_level_tool();

} // namespace korvel::agent
