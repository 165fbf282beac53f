#pragma once

#include "agent/tools/tool.h"

namespace korvel::agent {

/// The tools that act on the project as a whole: undo, redo, open and save.
std::vector<Tool> action_tools();

} // namespace korvel::agent
