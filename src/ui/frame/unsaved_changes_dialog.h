#pragma once

#include "app/parts.h"
#include "gui/ui.h"

namespace korvel::ui {

struct WindowHost;

/// Takes the close button of the main window for a request to quit.
void handle_root_close_request(gui::Ui& ui, app::KorvelApp& app);

/// The question about unsaved changes, while an action waits for its answer.
void show_unsaved_changes_dialog(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app);

} // namespace korvel::ui
