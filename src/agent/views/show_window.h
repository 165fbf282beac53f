#pragma once

#include "agent/tools/tool.h"

namespace korvel::agent {

/// Opens one of the windows, unless it could not be shown in the project as it is.
ToolOutcome show_window(const ToolCall& call);

} // namespace korvel::agent
