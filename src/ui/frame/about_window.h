#pragma once

#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

/// The About window, while it is open.
void show_about_window(gui::Ui& ui, app::KorvelApp& app);

} // namespace korvel::ui
