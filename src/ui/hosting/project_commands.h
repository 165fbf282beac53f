#pragma once

#include "app/parts.h"
#include "base/clock.h"
#include "project/change.h"
#include "project/project_mode.h"

#include <filesystem>
#include <functional>

namespace korvel::app {
struct AnalysisWindows;
struct GraphStateManager;
} // namespace korvel::app

namespace korvel::platform {
class Documentation;
} // namespace korvel::platform

namespace korvel::project {
struct SpectrumResolution;
} // namespace korvel::project

namespace korvel::ui {

/// The verbs on the open project that the menus and the shortcuts invoke. The main window binds them to what opens,
/// starts, saves, restores and guards a project, which neither they nor the windows that they host reach otherwise.
struct ProjectCommands {
    std::function<void()> open;                                    ///< Asks for a project file and opens it.
    std::function<void(const std::filesystem::path&)> open_path;   ///< Opens a recent project.
    std::function<void(const std::filesystem::path&)> open_handed; ///< Opens a project file dropped on a window.
    std::function<void(const project::ProjectMode&)> start_new;    ///< Starts an untitled project of this mode.
    std::function<void()> save;                                    ///< Asks for a place if the project has none.
    std::function<void(std::function<void()> saved)> save_as;      ///< `saved` is called once the project is saved.
    std::function<bool()> undo;                                    ///< Whether a state was restored.
    std::function<bool()> redo;                                    ///< Whether a state was restored.
    std::function<bool()> can_undo;
    std::function<bool()> can_redo;
    std::function<void()> quit; ///< Asks about unsaved work first.
};

/// What the menus and the shortcuts both act on: the verbs on the project, the project, and the windows that they open.
struct CommandTargets {
    ProjectCommands commands;
    project::Project& project;
    project::Change& changed; ///< What the commands changed of the project, for the commit to recompute.
    app::WindowState& windows;
    app::AnalysisWindows& analysis_windows;
    app::GraphStateManager& graph_state; ///< The plots' ranges, which some view switches set back.
    app::FrameRequests& frames;
    platform::Documentation& documentation;
    const Clock& clock;
    const project::SpectrumResolution& resolution; ///< Which the distortion window's harmonics are analysed over.
};

} // namespace korvel::ui
