#pragma once

#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

/// The entries of the File menu.
void file_menu(gui::Ui& ui, app::KorvelApp& app);

/// The entries of the Edit menu.
void edit_menu(gui::Ui& ui, app::KorvelApp& app);

/// The entries of the View menu, which a room calibration has.
void view_menu(gui::Ui& ui, app::KorvelApp& app);

/// The entries of the Help menu.
void help_menu(gui::Ui& ui, app::KorvelApp& app);

} // namespace korvel::ui
