#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvel::platform {

/// What the program was started to do.
enum class Start : std::uint8_t { Window, McpServer, StartWatcher, Help, Version };

/// The command line, read.
struct CommandLine {
    Start start = Start::Window;
    /// The project that the window opens, absolute so that it stays good in another process and at the next start.
    std::optional<std::filesystem::path> project;
};

/// The first argument that starts the assistant's server in place of the window.
inline constexpr std::string_view mcp_argument = "--mcp";

/// Exit status of a command line that cannot be read, as for every command-line tool.
inline constexpr int usage_status = 2;

/// Reads the arguments that follow the program's name. A failure is the line to write on standard error.
std::expected<CommandLine, std::string> read_command_line(std::span<const std::string_view> arguments);

/// Writes a command's output to standard output; 0, or 1 with the reason on standard error when it cannot be
/// written whole (a full disk, a closed pipe), as command-line tools do.
int write_command_output(std::string_view text);

/// What `korvel --help` writes, in the language of the system.
std::string help_text();

/// What `korvel --version` writes.
std::string version_text(std::string_view version);

} // namespace korvel::platform
