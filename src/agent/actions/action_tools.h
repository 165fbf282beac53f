#pragma once

#include "agent/descriptions/project_description.h"
#include "agent/tools/commits.h"
#include "agent/tools/tool.h"
#include "app/parts.h"

#include <filesystem>
#include <functional>

namespace korvel::agent {

/// What the tools that act on the project as a whole read, and the application's own undo, opening and saving.
struct ActionToolsSlice {
    const project::Project& project;
    const engine::Engine& engine;
    const app::SessionState& session;
    const app::FileStanding& file; ///< How the project's file was read and saved.
    view::Toasts& toasts;
    Commits commits;
    std::function<bool()> undo; ///< Each tells whether a state was restored.
    std::function<bool()> redo;
    /// Starts reading the project at `path`; `landed` is told, in a later frame, whether it took its place.
    std::function<PhraseStatus(const std::filesystem::path& path, std::function<void(const PhraseStatus&)> landed)>
        open;
    std::function<PhraseStatus(const std::filesystem::path& path)> save_as;
    std::function<PhraseStatus()> save; ///< To the project's own file.

    DescribedProject described() const;
};

/// The tools that act on the project as a whole: undo, redo, open and save.
std::vector<ToolOf<ActionToolsSlice>> action_tools();

} // namespace korvel::agent
