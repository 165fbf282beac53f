#pragma once

#include "app/history/undo.h"
#include "app/project_files/opening.h"
#include "ui/hosting/window_hosting.h"

#include <functional>

namespace korvel::app {
struct AssistantStatus;
struct BugReportForm;
} // namespace korvel::app

namespace korvel::platform {
class Documentation;
} // namespace korvel::platform

namespace korvel::ui {

/// What the shortcuts act on, and what holds them back; the main window builds it.
struct ShortcutTargets {
    app::ProjectReplacement replacing; ///< The project with its views and windows, and what replaces it.
    app::HistoryContext history;
    platform::Documentation& documentation;
    const Clock& clock;
    const app::AssistantStatus& assistant;
    const app::BugReportForm& bug_report;
    /// Whether a file dialog or a reading keeps the windows from the user.
    std::function<bool()> waiting_for_files;
};

/// Acts on the keys pressed in the main window, on the project files dropped on it, and on an undo or redo that
/// another window handed over.
void handle_main_shortcuts(gui::Ui& ui, const ShortcutTargets& targets);

/// Acts on the first shortcut pressed in the current secondary window, and tells whether there was one.
/// show_window() calls it for the rows that ask for it.
bool handle_viewport_shortcuts(gui::Ui& ui, const ShortcutTargets& targets, Shortcuts which = Shortcuts::All);

/// What the secondary windows of an application share with its main window: its shortcuts among them.
WindowHost window_host(const ShortcutTargets& targets);

/// Opens the settings window, or brings it to the front.
void open_settings(gui::Ui& ui, app::WindowState& window_state);

} // namespace korvel::ui
