#pragma once

#include "agent/tools/tool.h"

namespace korvel::agent {

/// The tools of every family, in the byte order of their names.
std::span<const Tool> tool_table();

/// The tool with exactly this name, or null.
const Tool* find_tool(std::string_view name, std::span<const Tool> tools = tool_table());

/// Runs the handler of a tool, unless there is no such tool or its gate is closed.
ToolOutcome dispatch_assistant_tool(std::string_view name, const ToolCall& call,
                                    std::span<const Tool> tools = tool_table());

} // namespace korvel::agent
