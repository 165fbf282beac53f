#pragma once

#include "app/filter_windows.h"
#include "app/parts.h"
#include "base/job.h"
#include "gui/ui.h"

namespace korvel::app {
struct GraphView;
}

namespace korvel::ui {

struct WindowHost;

/// What the crossover, correction, IIR and target-curve windows read and change.
struct FilterWindowsContext {
    project::Project& project;
    const project::Settings& settings;
    engine::Engine& engine;
    const WakeUp& wake_up; ///< For the room's analysis, which the room-mode filters come from.
    app::Editing& editing;
    view::Toasts& toasts;
    app::WindowState& windows; ///< Which of them are open.
    app::GraphView& graphs;    ///< Which of them has the keyboard.
    platform::FileDialogs& file_dialogs;
};

/// Shows every open crossover, correction, IIR and target-curve window.
void show_filter_windows(gui::Ui& ui, const WindowHost& host, const FilterWindowsContext& context);

/// Opens a filter's window, or brings it to the front when it is open already.
void open_filter_window(gui::Ui& ui, const project::Project& project, app::WindowState& windows,
                        app::FilterWindow window);

} // namespace korvel::ui
