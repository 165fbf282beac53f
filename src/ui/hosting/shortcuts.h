#pragma once

#include "app/parts.h"
#include "ui/hosting/project_commands.h"
#include "ui/hosting/window_hosting.h"

#include <functional>

namespace korvel::app {
struct AssistantStatus;
struct BugReportForm;
struct ExportDialogs;
struct Saving;
struct UnsavedGuard;
} // namespace korvel::app

namespace korvel::ui {

/// What the shortcuts act on, and what holds them back; the main window builds it.
struct ShortcutTargets {
    CommandTargets acting;
    app::Editing& editing;
    app::GraphView& graphs;
    /// The dialogs that hold the commands back while they are up.
    const app::ExportDialogs& exports;
    const app::UnsavedGuard& guard;
    const app::Saving& saving;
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
