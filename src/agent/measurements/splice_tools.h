#pragma once

#include "agent/tools/tool.h"
#include "project/project.h"

#include <string>

/// The assistant's tools of a driver's near-field splice: its report, and the changes the splicing wizard makes.
namespace korvel::agent {

std::vector<Tool> splice_tools();

/// The driver's splice as the assistant reads it: its state, elements, bands, window, level and offset.
std::string describe_nearfield_splice(const project::Project& project, std::size_t index);

ToolOutcome get_nearfield_splice(const ToolCall& call);
ToolOutcome set_nearfield_splice(const ToolCall& call);

} // namespace korvel::agent
