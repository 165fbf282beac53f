#pragma once

#include "agent/tools/tool.h"
#include "app/parts.h"
#include "base/clock.h"
#include "project/change.h"

#include <functional>

namespace korvel::app {
struct AnalysisWindows;
struct Dsp3ManagerState;
struct ExportDialogs;
struct GraphStateManager;
struct RotationTableState;
} // namespace korvel::app

namespace korvel::agent {

/// What the view tools read and change, and the windows whose opening starts work of their own.
struct ViewToolsSlice {
    project::Project& project;
    project::Settings& settings;
    app::GraphStateManager& graph_state;
    app::WindowState& windows;
    app::AnalysisWindows& analysis_windows;
    app::Dsp3ManagerState& dsp3;
    app::ExportDialogs& exports;
    const app::RotationTableState& rotation_table;
    const engine::Engine& engine;
    const Clock& clock;
    /// Reports what a view's change asks the curves to be computed again for, as `Commits::report`.
    std::function<void(project::Change)> report;
    std::function<void(std::size_t driver)> open_driver_ir_window;
    std::function<bool()> open_directivity_window; ///< Tells whether it was open already.
};

using ViewToolCall = ToolCallOf<ViewToolsSlice>;

/// The tools that show the user something, and the one that reports the settings.
std::vector<ToolOf<ViewToolsSlice>> view_tools();

} // namespace korvel::agent
