#pragma once

#include "agent/tools/tool.h"

namespace korvel::agent {

/// The magnitude of the total, or of a driver at one stage, as a table.
ToolOutcome get_response(const ToolCall& call);

} // namespace korvel::agent
