#pragma once

#include "agent/views/view_tools.h"

namespace korvel::agent {

/// Opens one of the windows, unless it could not be shown in the project as it is.
ToolOutcome show_window(const ViewToolCall& call);

} // namespace korvel::agent
