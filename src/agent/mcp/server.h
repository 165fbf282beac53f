#pragma once

#include <string_view>

/// The executable's life without a window: a Model Context Protocol server, which hands every tool call to the window.
namespace korvel::agent {

/// The first argument that selects it.
inline constexpr std::string_view mcp_argument = "--mcp";

/// Serves JSON-RPC, one message a line, on standard input and output until the input ends; gives the exit status.
int run_mcp_server();

} // namespace korvel::agent
