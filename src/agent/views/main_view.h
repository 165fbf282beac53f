#pragma once

#include "agent/views/view_tools.h"

/// What the graphs of the main window show.
namespace korvel::agent {

/// The display mode, the graphs and curves, the options and the angle, in five lines.
std::string describe_view(const project::Project& project, const project::Settings& settings);

/// The arguments of `set_view`.
std::vector<Field> view_fields();

/// Changes the parts of the view that are given, or nothing if one of them is refused.
ToolOutcome set_view(const ViewToolCall& call);

} // namespace korvel::agent
