#pragma once

#include "agent/tools/tool.h"

#include <filesystem>

/// No tool replaces a file without the user's yes.
namespace korvel::agent {

/// Runs the job now when nothing is at the path; otherwise asks this question above the path.
ToolOutcome ask_before_replacing(const std::filesystem::path& path, Phrase question, std::function<ToolOutcome()> job);

/// Runs an export now when none of these names is taken in the folder; otherwise asks, and lists those that are, as
/// `client` wants them written.
ToolOutcome ask_before_overwriting(std::string_view client, const std::filesystem::path& folder,
                                   std::span<const std::string> names, std::function<ToolOutcome()> job);

} // namespace korvel::agent
