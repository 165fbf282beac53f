#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <vector>

/// Making the MCP server known to the assistants on this computer. Whatever runs a program waits for it.
namespace korvel::agent {

/// Where Claude Code is usually installed, in the order of the search.
std::vector<std::filesystem::path> claude_client_search_paths();

/// The `claude` that the user's login shell knows, or else the first in these folders.
std::optional<std::filesystem::path> find_claude_cli(const std::vector<std::filesystem::path>& folders);

/// Whether Claude Code lists the server.
Result<bool> check_claude_code_registration(const std::filesystem::path& claude);

/// Registers the program for the user's account, in place of an earlier registration.
Status register_with_claude_code(const std::filesystem::path& claude, const std::filesystem::path& program);

Status unregister_from_claude_code(const std::filesystem::path& claude);

/// Starts the program as an assistant would, and gives the number of tools that it lists.
Result<std::size_t> test_mcp_server(const std::filesystem::path& program);

/// The block that another assistant takes into its list of MCP servers.
std::string mcp_client_config_text(const std::filesystem::path& program);

/// The name of the application bundle that holds the program, or else its file name.
std::string program_display_name(const std::filesystem::path& program);

} // namespace korvel::agent
