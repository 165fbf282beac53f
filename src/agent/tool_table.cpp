#include "agent/tool_table.h"

#include "agent/actions/action_tools.h"
#include "agent/curves/curve_tools.h"
#include "agent/devices/device_tools.h"
#include "agent/editing/editing_tools.h"
#include "agent/files/file_tools.h"
#include "agent/measurements/geometry_tools.h"
#include "agent/measurements/measure_tool.h"
#include "agent/measurements/measurement_tools.h"
#include "agent/measurements/splice_tools.h"
#include "agent/reading/reading_tools.h"
#include "agent/tools/quotes.h"
#include "agent/views/view_tools.h"
#include "app/korvel_app.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using Family = std::vector<Tool> (*)();

constexpr Family families[] = {
    action_tools,  curve_tools,       device_tools,  editing_tools, file_tools, geometry_tools,
    measure_tools, measurement_tools, reading_tools, splice_tools,  view_tools,
};

std::vector<Tool> gather_tools() {
    std::vector<Tool> tools;
    for (const Family family : families)
        std::ranges::move(family(), std::back_inserter(tools));
    std::ranges::sort(tools, {}, &Tool::name);
    return tools;
}

} // namespace

std::span<const Tool> tool_table() {
    // Never destroyed: the threads that serve the assistant's connections are detached, and one may still look a tool
    // up while the process ends.
    static const std::vector<Tool>& tools = *new std::vector<Tool>(gather_tools());
    return tools;
}

const Tool* find_tool(std::string_view name, std::span<const Tool> tools) {
    const auto found = std::ranges::find(tools, name, &Tool::name);
    return found == tools.end() ? nullptr : &*found;
}

Status ensure_changes_allowed(const app::KorvelApp& app) {
    if (app.settings.assistant_allow_changes)
        return {};
    return fail("The user does not allow the assistant to change the project (Korvel, Settings > AI Assistant). "
                "Suggest the change instead: the user can make it.");
}

ToolOutcome dispatch_assistant_tool(std::string_view name, const ToolCall& call, std::span<const Tool> tools) {
    const Tool* tool = find_tool(name, tools);
    if (!tool)
        return fail("Korvel has no tool named {}.", quoted_excerpt(name));
    if (const Status allowed = ensure_changes_allowed(call.app); !allowed && tool->gate == Gate::AllowChanges)
        return fail(allowed.error());
    return tool->handler(call);
}

} // namespace korvel::agent
