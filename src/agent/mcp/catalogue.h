#pragma once

#include "agent/tools/tool.h"

/// What the MCP server tells a client without asking the window: who it is, its tools, prompts and pages.
namespace korvel::agent {

/// The name by which the server goes, in its own answers and in a client's configuration.
inline constexpr std::string_view mcp_server_name = "korvel";

/// A revision of the protocol that the server speaks, and what its messages may carry.
struct Revision {
    std::string_view name;
    /// Tools' hints and titles, and the message of a progress notification.
    bool annotations = false;
    /// The title of a prompt and of a page.
    bool titles = false;
    /// Several messages in one array, answered by one array.
    bool batches = false;
};

/// The revisions that the server speaks, oldest first.
inline constexpr Revision revisions[] = {
    {"2024-11-05"},
    {.name = "2025-03-26", .annotations = true, .batches = true},
    {"2025-06-18", true, true},
    {"2025-11-25", true, true},
};

/// The revision that a client asks for when the server speaks it, else the newest, as the protocol's handshake says.
const Revision& negotiate_revision(std::string_view requested);

/// The result of "initialize".
Json server_info(const Revision& revision);

/// The result of "tools/list".
Json list_tools(std::span<const Tool> tools, const Revision& revision);

/// The results of "prompts/list" and, when there is such a prompt, of "prompts/get".
Json list_prompts(const Revision& revision);
std::optional<Json> get_prompt(std::string_view name, const Json& arguments);

/// The results of "resources/list" and, when there is such a page, of "resources/read".
Json list_resources(const Revision& revision);
std::optional<Json> read_resource(std::string_view uri);

/// A text as the content of a message or a result.
Json text_content(std::string_view text);

} // namespace korvel::agent
