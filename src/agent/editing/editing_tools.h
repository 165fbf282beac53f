#pragma once

#include "agent/descriptions/project_description.h"
#include "agent/tools/change.h"
#include "agent/tools/commits.h"
#include "agent/tools/tool.h"
#include "app/parts.h"
#include "base/job.h"
#include "project/project_mode.h"

#include <functional>

/// The tools that design the loudspeaker. Each checks its whole call before it changes anything.
namespace korvel::agent {

/// What the editing tools read and change, and what only the application does: rearranging the drivers, whose windows
/// and companions follow, and saving or replacing the project.
struct EditingToolsSlice {
    project::Project& project;
    const project::Settings& settings;
    engine::Engine& engine;
    view::Toasts& toasts;
    const app::SessionState& session;
    const app::FileStanding& file; ///< How the project's file was read and saved.
    Commits commits;
    std::function<project::Change(std::size_t index)> remove_driver;              ///< Returns what it changed.
    std::function<project::Change(std::size_t from, std::size_t to)> move_driver; ///< Returns what it changed.
    std::function<void()> finish_queued_saves;
    std::function<PhraseStatus()> save; ///< To the project's own file.
    /// Starts a new project in this mode, with no undo history, as one finished edit.
    std::function<void(const project::ProjectMode& mode)> start_new_project;

    ChangeSlice change() const;
    DescribedProject described() const;
};

using EditingToolCall = ToolCallOf<EditingToolsSlice>;
using EditingTool = ToolOf<EditingToolsSlice>;

std::vector<EditingTool> editing_tools();

EditingTool new_project_tool();
EditingTool recent_projects_tool();
EditingTool set_project_tool();
EditingTool edit_drivers_tool();
EditingTool set_driver_tool();
EditingTool set_crossover_tool();
EditingTool link_crossover_tool();
EditingTool set_correction_tool();
EditingTool set_iir_tool();
EditingTool set_target_curve_tool();
EditingTool set_auto_eq_tool();
EditingTool auto_eq_tool();
EditingTool auto_align_tool();
EditingTool auto_level_tool();

} // namespace korvel::agent
