#pragma once

#include "agent/reading/reading_tools.h"

namespace korvel::agent {

/// The magnitude of the total, or of a driver at one stage, as a table.
ToolOutcome get_response(const ToolCallOf<ReadingToolsSlice>& call);

} // namespace korvel::agent
