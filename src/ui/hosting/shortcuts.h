#pragma once

#include "app/parts.h"
#include "ui/hosting/window_hosting.h"

namespace korvel::ui {

/// Acts on the keys pressed in the main window, on the project files dropped on it, and on an undo or redo that
/// another window handed over.
void handle_main_shortcuts(gui::Ui& ui, app::KorvelApp& app);

/// Acts on the first shortcut pressed in the current secondary window, and tells whether there was one.
/// show_window() calls it for the rows that ask for it.
bool handle_viewport_shortcuts(gui::Ui& ui, app::KorvelApp& app, Shortcuts which = Shortcuts::All);

/// What the secondary windows of an application share with its main window: its shortcuts among them.
WindowHost window_host(app::KorvelApp& app);

/// Opens the settings window, or brings it to the front.
void open_settings(gui::Ui& ui, app::WindowState& window_state);

} // namespace korvel::ui
