#pragma once

#include "agent/tools/tool.h"

/// What the MCP server tells a client without asking the window: who it is, its tools, prompts and pages.
namespace korvel::agent {

/// The name by which the server goes, in its own answers and in a client's configuration.
inline constexpr std::string_view mcp_server_name = "korvel";

/// The result of "initialize".
Json server_info(std::string_view protocol_version);

/// The result of "tools/list".
Json list_tools(std::span<const Tool> tools);

/// The results of "prompts/list" and, when there is such a prompt, of "prompts/get".
Json list_prompts();
std::optional<Json> get_prompt(std::string_view name, const Json& arguments);

/// The results of "resources/list" and, when there is such a page, of "resources/read".
Json list_resources();
std::optional<Json> read_resource(std::string_view uri);

/// A text as the content of a message or a result.
Json text_content(std::string_view text);

} // namespace korvel::agent
