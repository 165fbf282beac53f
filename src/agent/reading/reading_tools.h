#pragma once

#include "agent/tools/tool.h"

namespace korvel::agent {

/// The tools that tell what the project holds, what is wrong with it and what to do next.
std::vector<Tool> reading_tools();

} // namespace korvel::agent
