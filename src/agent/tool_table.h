#pragma once

#include "agent/tools/change.h"
#include "agent/tools/tool.h"
#include "app/parts.h"

namespace korvel::agent {

/// One call of a tool as the table receives it, on the interface thread and with English texts. A later job must copy
/// what it needs.
struct ToolCall {
    app::KorvelApp& app;
    const std::string& client; ///< The name under which the user sees who asks.
    const Json& params;
};

/// What a change reads and tells, in the application's own members.
ChangeSlice change_slice(app::KorvelApp& app);

/// The tools of every family, in the byte order of their names.
std::span<const Tool> tool_table();

/// The tool with exactly this name, or null.
const Tool* find_tool(std::string_view name, std::span<const Tool> tools = tool_table());

/// Runs the handler of a tool, unless there is no such tool or its gate is closed, once nothing under way would
/// change what it reads (`Tool::waits`).
ToolOutcome dispatch_assistant_tool(std::string_view name, const ToolCall& call,
                                    std::span<const Tool> tools = tool_table());

} // namespace korvel::agent
