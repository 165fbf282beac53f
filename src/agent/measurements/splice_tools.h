#pragma once

#include "agent/tools/change.h"
#include "agent/tools/commits.h"
#include "agent/tools/tool.h"
#include "app/parts.h"
#include "base/job.h"
#include "project/project.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel::app {
class SpliceWindows;
struct FinishedSpliceApplication;
} // namespace korvel::app

/// The assistant's tools of a driver's near-field splice: its report, and the changes the splicing wizard makes.
namespace korvel::agent {

/// What the splice tools read and change, and the splicing wizards, whose open ones they leave to the user.
struct SpliceToolsSlice {
    project::Project& project;
    project::Settings& settings;
    engine::Engine& engine;
    view::Toasts& toasts;
    const WakeUp& wake_up;
    const app::SpliceWindows& windows;
    /// Where a finished application waits for the commit to land it.
    std::vector<app::FinishedSpliceApplication>& finished_splices;
    const std::optional<std::filesystem::path>& project_file; ///< Where the project was opened from or saved to.
    Commits commits;

    ChangeSlice change() const { return {project, engine, toasts, project_file, commits}; }
};

using SpliceToolCall = ToolCallOf<SpliceToolsSlice>;

std::vector<ToolOf<SpliceToolsSlice>> splice_tools();

/// The driver's splice as the assistant reads it: its state, whether an application would be taken now or why not,
/// its elements, bands, window, level and offset.
std::string describe_nearfield_splice(const project::Project& project, const app::SpliceWindows& windows,
                                      std::size_t index);

/// Why set_nearfield_splice takes no change of the driver's splice now, an application included: in Room Calibration
/// mode, without the on-axis far-field measurement that the splice starts from, or while the user has the driver's
/// splicing wizard open; nothing when it does.
std::optional<std::string> splice_change_refused(const project::Project& project, const app::SpliceWindows& windows,
                                                 std::size_t index);

ToolOutcome get_nearfield_splice(const SpliceToolCall& call);
ToolOutcome set_nearfield_splice(const SpliceToolCall& call);

} // namespace korvel::agent
