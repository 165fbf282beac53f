#pragma once

#include "agent/tools/tool.h"

namespace korvel::agent {

/// Reports the application's settings, the view, the devices and the project's setup.
ToolOutcome get_settings(const ToolCall& call);

} // namespace korvel::agent
