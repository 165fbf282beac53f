#pragma once

#include "platform/command_line.h"

/// The executable's life without a window: a Model Context Protocol server, which hands every tool call to the window.
namespace korvel::agent {

/// The first argument that selects it.
inline constexpr std::string_view mcp_argument = platform::mcp_argument;

/// Serves JSON-RPC, one message a line, on standard input and output until the input ends; gives the exit status.
int run_mcp_server();

} // namespace korvel::agent
