#pragma once

#include "app/parts.h"

namespace korvel::app {
struct ProjectReplacement;
} // namespace korvel::app
#include "gui/ui.h"

namespace korvel::ui {

struct WindowHost;

/// Takes the close button of the main window for a request to quit.
void handle_root_close_request(gui::Ui& ui, const app::ProjectReplacement& replacing);

/// The question about unsaved changes, while an action waits for its answer.
void show_unsaved_changes_dialog(gui::Ui& ui, const WindowHost& host, const app::ProjectReplacement& replacing);

} // namespace korvel::ui
