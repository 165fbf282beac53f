#pragma once

#include "agent/tools/tool.h"

namespace korvel::agent {

/// The tools that show the user something, and the one that reports the settings.
std::vector<Tool> view_tools();

} // namespace korvel::agent
