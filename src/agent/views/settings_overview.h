#pragma once

#include "agent/views/view_tools.h"

namespace korvel::agent {

/// Reports the application's settings, the view, the devices and the project's setup.
ToolOutcome get_settings(const ViewToolCall& call);

} // namespace korvel::agent
