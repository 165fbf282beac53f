#pragma once

#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

/// The entries of File > Export that suit the project's mode.
void export_menu(gui::Ui& ui, app::KorvelApp& app);

} // namespace korvel::ui
