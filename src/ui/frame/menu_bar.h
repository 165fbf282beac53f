#pragma once

#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

/// The top of the main window: the menus, the name of the project and the status message.
void show_top_panel(gui::Ui& ui, app::KorvelApp& app);

} // namespace korvel::ui
